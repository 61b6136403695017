// Summaries of repeated measurements, printed one per line in a form that the table script reads:
// "RESULT<TAB>key<TAB>median<TAB>min<TAB>max<TAB>unit<TAB>runs".
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// All fields stay zero, with runs 0, when there were no values.
struct Summary
{
    double median = 0, min = 0, max = 0;
    std::size_t runs = 0;
};

// Takes the vector by value, so sorting it leaves the caller's copy untouched. With an even count
// the median is the mean of the two middle values: {1, 3, 5, 9} gives (3 + 5) / 2 = 4.
inline Summary summarize(std::vector<double> values)
{
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    s.runs = n;
    return s;
}

inline void printResult(const std::string &key, const std::vector<double> &values,
                        const std::string &unit)
{
    const Summary s = summarize(values);
    std::printf("RESULT\t%s\t%.3f\t%.3f\t%.3f\t%s\t%zu\n", key.c_str(), s.median, s.min, s.max,
                unit.c_str(), s.runs);
    // Flushing makes each line reach a reading script at once, even when stdout is a pipe.
    std::fflush(stdout);
}

} // namespace bench
