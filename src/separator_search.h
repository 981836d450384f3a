// Whether a run of bytes holds the separator, in time linear in the bytes.
#ifndef ROWVANE_SEPARATOR_SEARCH_H
#define ROWVANE_SEPARATOR_SEARCH_H

#include <cstddef>
#include <string>
#include <vector>

namespace rowvane {

// Knuth-Morris-Pratt: each byte is read once, and a separator whose own
// beginning repeats in it costs no rereading.
class SeparatorSearch {
public:
    explicit SeparatorSearch(const std::string& separator) : separator_(separator), fallback_(separator.size()) {
        std::size_t matched = 0;
        for (std::size_t k = 1; k < separator_.size(); ++k) {
            while (matched != 0 && separator_[k] != separator_[matched]) matched = fallback_[matched - 1];
            if (separator_[k] == separator_[matched]) ++matched;
            fallback_[k] = matched;
        }
    }

    // Whether the bytes [first, last), read once in order through `It`, hold
    // the separator; never for an empty one.
    template <class It>
    bool found_in(It first, It last) const {
        if (separator_.empty()) return false;
        const char lead = separator_[0];
        std::size_t matched = 0;  // bytes of the separator that the last bytes read end with
        for (; first != last; ++first) {
            const auto c = *first;
            if (matched == 0) {
                // Most bytes start nothing: one comparison each.
                if (!(c == lead)) continue;
            } else {
                while (matched != 0 && !(c == separator_[matched])) matched = fallback_[matched - 1];
                if (matched == 0 && !(c == lead)) continue;
            }
            if (++matched == separator_.size()) return true;
        }
        return false;
    }

private:
    std::string separator_;
    // fallback_[k]: the longest proper prefix of the separator's first k + 1
    // bytes that also ends them, where a match resumes after a mismatch.
    std::vector<std::size_t> fallback_;
};

}  // namespace rowvane

#endif
