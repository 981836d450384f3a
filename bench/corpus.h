// The benchmark corpora: deterministic delimited texts of a chosen size in a
// few shapes, and the tables the writer benchmarks write. The same seed gives
// the same bytes on every machine and standard library.
#ifndef ROWVANE_BENCH_CORPUS_H
#define ROWVANE_BENCH_CORPUS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace corpus {

// splitmix64: small, fast, and fully specified here.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, n).
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }

private:
    std::uint64_t state_;
};

struct Shape {
    const char* name;
    const char* about;
};

// The shapes, in the order the results list them.
inline const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        {"short", "12 short columns, 10% quoted"},
        {"numeric", "8 numeric columns"},
        {"long", "4 long text columns"},
        {"quoted", "8 columns, all quoted"},
        {"crlf", "12 short columns, CR LF"},
    };
    return all;
}

inline void word(Random& r, std::string& out, unsigned length) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (unsigned i = 0; i < length; ++i) out += letters[r.below(sizeof letters - 1)];
}

// Text of a quoted field's content: words, sometimes a comma, sometimes a
// doubled double quote.
inline void quoted_field(Random& r, std::string& out, unsigned min_length) {
    out += '"';
    const std::size_t start = out.size();
    while (out.size() - start < min_length) {
        word(r, out, 1 + r.below(6));
        switch (r.below(4)) {
            case 0: out += ", "; break;
            case 1: out += "\"\""; break;
            default: out += ' '; break;
        }
    }
    word(r, out, 1 + r.below(4));
    out += '"';
}

inline void number(Random& r, std::string& out) {
    char buf[32];
    int n;
    if (r.below(2) == 0) {
        n = std::snprintf(buf, sizeof buf, "%d", static_cast<int>(r.below(2000000)) - 1000000);
    } else {
        // Drawn one by one: the order in which a call's arguments are
        // evaluated differs between compilers, and the bytes must not.
        const int whole = static_cast<int>(r.below(20000)) - 10000;
        const int digits = static_cast<int>(1 + r.below(6));
        const unsigned fraction = r.below(100000);
        n = std::snprintf(buf, sizeof buf, "%d.%0*u", whole, digits, fraction);
    }
    out.append(buf, static_cast<std::size_t>(n));
}

// One row of the shape, line end included.
inline void row(Random& r, const std::string& shape, std::string& out) {
    if (shape == "short" || shape == "crlf") {
        for (int f = 0; f < 12; ++f) {
            if (f != 0) out += ',';
            if (r.below(10) == 0) {
                quoted_field(r, out, 4 + r.below(8));
            } else {
                word(r, out, 1 + r.below(10));
            }
        }
        out += shape == "crlf" ? "\r\n" : "\n";
    } else if (shape == "numeric") {
        for (int f = 0; f < 8; ++f) {
            if (f != 0) out += ',';
            number(r, out);
        }
        out += '\n';
    } else if (shape == "long") {
        for (int f = 0; f < 4; ++f) {
            if (f != 0) out += ',';
            const unsigned length = 80 + r.below(240);
            const std::size_t start = out.size();
            while (out.size() - start < length) {
                word(r, out, 1 + r.below(9));
                out += ' ';
            }
            word(r, out, 3);
        }
        out += '\n';
    } else {  // quoted
        for (int f = 0; f < 8; ++f) {
            if (f != 0) out += ',';
            quoted_field(r, out, 4 + r.below(16));
        }
        out += '\n';
    }
}

// About `bytes` bytes of the shape, whole rows only.
inline std::string text(const std::string& shape, std::size_t bytes) {
    Random r(0x5EED0000u + shape.size());
    std::string out;
    out.reserve(bytes + 4096);
    while (out.size() < bytes) row(r, shape, out);
    return out;
}

// The writer benchmarks' text table: rows of the short shape's fields
// (quoted sections already resolved, so some fields hold commas and double
// quotes and go through the field rule).
inline std::vector<std::vector<std::string>> text_table(std::size_t rows) {
    Random r(42);
    std::vector<std::vector<std::string>> table(rows);
    std::string field;
    for (auto& line : table) {
        line.reserve(12);
        for (int f = 0; f < 12; ++f) {
            field.clear();
            if (r.below(10) == 0) {
                quoted_field(r, field, 4 + r.below(8));
                std::string plain;
                for (std::size_t i = 1; i + 1 < field.size(); ++i) {
                    plain += field[i];
                    if (field[i] == '"') ++i;
                }
                line.push_back(plain);
            } else {
                word(r, field, 1 + r.below(10));
                line.push_back(field);
            }
        }
    }
    return table;
}

// The writer benchmarks' number table: `rows` rows of 8 doubles.
inline std::vector<std::vector<double>> number_table(std::size_t rows) {
    Random r(43);
    std::vector<std::vector<double>> table(rows, std::vector<double>(8));
    for (auto& line : table) {
        for (double& x : line) x = (static_cast<double>(r.next() % 2000000001) - 1000000000.0) / 1024.0;
    }
    return table;
}

}  // namespace corpus

#endif
