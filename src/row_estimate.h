// How many rows a text of known size holds, foretold from the rows in the
// part read so far, so that the table is reserved once or twice instead of
// grown and moved again and again.
#ifndef ROWVANE_ROW_ESTIMATE_H
#define ROWVANE_ROW_ESTIMATE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace rowvane {

// Estimates are made as the part seen grows kGrowth times, up to 1/kLast of
// the text; the moves between them copy a twelfth of the rows in all.
class RowEstimate {
public:
    // The rows to reserve room for after `seen` bytes of `total`, in which
    // `rows` rows ended; 0 when no estimate is due.
    std::size_t rows_for(std::size_t rows, std::size_t seen, std::size_t total) {
        if (seen == 0 || seen < next_ || total <= seen) return 0;
        std::size_t next = total / kLast;
        while (next / kGrowth > seen) next /= kGrowth;
        next_ = next > seen ? next : total;
        const std::uint64_t estimate =
            scaled(rows, seen, total, next > seen ? kMostBeforeLast : kLast) * kMarginPercent / 100 + kMarginRows;
        return static_cast<std::size_t>(std::min<std::uint64_t>(estimate, total / kBytesPerRow));
    }

private:
    // rows * total / seen, the factor at most `most`, in 1/1024ths: integers
    // alone, since a host may trap inexact floating-point results.
    static std::uint64_t scaled(std::uint64_t rows, std::size_t seen, std::size_t total, std::uint64_t most) {
        constexpr unsigned kFractionBits = 10;
        const std::uint64_t whole = total / seen;
        const std::uint64_t factor = whole >= most ? most << kFractionBits
                                                   : (whole << kFractionBits) +
                                                         (std::uint64_t{total % seen} << kFractionBits) / seen;
        return rows * factor >> kFractionBits;
    }

    static constexpr std::size_t kGrowth = 4;
    static constexpr std::size_t kLast = 16;
    // Before the last estimate, room for this many times the rows so far at
    // most: enough to reach the next one with rows twice as dense, while a
    // first stretch of short rows cannot make the table reserve much.
    static constexpr std::uint64_t kMostBeforeLast = 8;
    // Room for rows a little denser than those seen, and for a first piece
    // with no row ended, so that the table need not double near its end.
    static constexpr std::uint64_t kMarginPercent = 105;
    static constexpr std::uint64_t kMarginRows = 16;
    // Never more than one row for this many bytes of text: a row takes about
    // 24, so a wrong estimate costs less than the text itself.
    static constexpr std::size_t kBytesPerRow = 32;

    std::size_t next_ = 0;  // bytes seen by the next estimate
};

}  // namespace rowvane

#endif
