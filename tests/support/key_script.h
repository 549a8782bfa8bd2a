// Key codes for test scripts: ordinary codes, extended keys as 0 and a scan
// code, joined with +.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

using codes = std::vector<int>;

inline codes operator+(codes a, const codes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline codes text(const std::string& s)
{
    return codes(s.begin(), s.end());
}

inline codes ext(int scan)
{
    return {0, scan};
}

inline codes times(int n, const codes& c)
{
    codes out;
    for (int i = 0; i < n; ++i)
        out = out + c;
    return out;
}

// Names parameterised cases by their name field.
struct by_name {
    template <class P>
    std::string operator()(const testing::TestParamInfo<P>& info) const
    {
        return info.param.name;
    }
};
