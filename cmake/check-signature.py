#!/usr/bin/env python3
"""Checks the code signature of one slice of a Mach-O file:
    check-signature.py FILE ARCH

Apple silicon runs no code without a valid signature, so an arm64 slice must
carry one: an LC_CODE_SIGNATURE whose code directory (ad hoc at least) holds
the SHA-256 hash of every page of the slice as it is now. A tool that changes
the file after the linker signed it (an rpath rewritten at install, say)
leaves hashes that no longer match, and macOS then kills the program when it
loads. Prints what it found; exits non-zero when the signature is missing or
does not match.
"""
import hashlib
import struct
import sys

CPU_TYPES = {"x86_64": 0x01000007, "arm64": 0x0100000C}
LC_CODE_SIGNATURE = 0x1D
CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CS_ADHOC = 0x2
CS_HASHTYPE_SHA256 = 2


def fail(message):
    print(f"check-signature: FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def slice_of(data, arch):
    """The bytes of the slice for arch: the whole file when it is thin."""
    if struct.unpack_from(">I", data)[0] == 0xCAFEBABE:
        (count,) = struct.unpack_from(">I", data, 4)
        for i in range(count):
            cpu, _, offset, size, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
            if cpu == CPU_TYPES[arch]:
                return data[offset:offset + size]
        fail(f"no {arch} slice")
    magic, cpu = struct.unpack_from("<Ii", data)
    if magic != 0xFEEDFACF or cpu != CPU_TYPES[arch]:
        fail(f"not a 64-bit {arch} Mach-O file")
    return data


def main():
    path, arch = sys.argv[1], sys.argv[2]
    with open(path, "rb") as f:
        macho = slice_of(f.read(), arch)
    ncmds = struct.unpack_from("<I", macho, 16)[0]
    at, signature = 32, None
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<II", macho, at)
        if cmd == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<II", macho, at + 8)
        at += size
    if signature is None:
        fail(f"{arch} slice has no LC_CODE_SIGNATURE")
    offset, _ = signature
    magic, _, count = struct.unpack_from(">III", macho, offset)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE:
        fail(f"{arch} signature is no embedded signature (magic {magic:#x})")
    directory = None
    for i in range(count):
        kind, blob = struct.unpack_from(">II", macho, offset + 12 + 8 * i)
        if kind == 0:
            directory = offset + blob
    if directory is None:
        fail(f"{arch} signature has no code directory")
    (magic, _, _, flags, hash_offset, _, _, slots, code_limit, hash_size, hash_type, _,
     page_shift) = struct.unpack_from(">IIIIIIIIIBBBB", macho, directory)
    if magic != CSMAGIC_CODEDIRECTORY:
        fail(f"{arch} code directory magic {magic:#x}")
    if hash_type != CS_HASHTYPE_SHA256 or hash_size != 32:
        fail(f"{arch} code directory hash type {hash_type}, size {hash_size}: not SHA-256")
    page = 1 << page_shift
    if slots != (code_limit + page - 1) // page or code_limit != offset:
        fail(f"{arch} code directory covers {code_limit} bytes in {slots} pages; the code ends at {offset}")
    for i in range(slots):
        want = macho[directory + hash_offset + 32 * i:directory + hash_offset + 32 * (i + 1)]
        got = hashlib.sha256(macho[i * page:min((i + 1) * page, code_limit)]).digest()
        if want != got:
            fail(f"{arch} page {i} does not match its hash: the file changed after it was signed")
    kind = "ad hoc" if flags & CS_ADHOC else "with an identity"
    print(f"code signature ({arch}): {kind}, {slots} pages of {page} bytes, every hash matching")


main()
