#include "lib/hostrt/hrt_pattern.h"

#include <algorithm>
#include <cstddef>

namespace {

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

template <class C>
bool make(const C* p, hrt_pattern* out)
{
    out->at_start = false;
    out->at_end = false;
    out->elems.clear();
    if (p == nullptr)
        return true;
    std::string s;
    for (size_t i = 0; p[i] != 0; ++i)
        s.push_back(static_cast<char>(p[i] & 0xFF));
    size_t i = 0;
    if (!s.empty() && s[0] == '^') {
        out->at_start = true;
        i = 1;
    }
    bool fold = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '$' && i + 1 == s.size()) {
            out->at_end = true;
            break;
        }
        if (c == '*' && !out->elems.empty() && !out->elems.back().repeat) {
            out->elems.back().repeat = true;
            continue;
        }
        if (c == '{') {
            if (fold)
                return false;
            fold = true;
            continue;
        }
        if (c == '}') {
            if (!fold)
                return false;
            fold = false;
            continue;
        }
        hrt_patelem e{HRT_PAT_CHAR, fold, false, false, std::string()};
        if (c == '?') {
            e.kind = HRT_PAT_ANY;
        } else if (c == '[') {
            e.kind = HRT_PAT_CLASS;
            size_t k = i + 1;
            if (k < s.size() && s[k] == '^') {
                e.negate = true;
                ++k;
            }
            bool closed = false;
            for (; k < s.size(); ++k) {
                char a = s[k];
                if (a == ']' && !e.set.empty()) {
                    closed = true;
                    break;
                }
                if (a == '\\' && k + 1 < s.size())
                    a = s[++k];
                if (k + 2 < s.size() && s[k + 1] == '-' && s[k + 2] != ']') {
                    const char b = s[k + 2];
                    for (int x = static_cast<unsigned char>(a); x <= static_cast<unsigned char>(b); ++x)
                        e.set.push_back(static_cast<char>(x));
                    k += 2;
                } else {
                    e.set.push_back(a);
                }
            }
            if (!closed)
                return false;
            i = k;
        } else if (c == '\\') {
            if (i + 1 >= s.size())
                return false;
            e.set = std::string(1, s[++i]);
        } else {
            e.set = std::string(1, c);
        }
        out->elems.push_back(e);
    }
    return !fold;
}

bool one(const hrt_patelem& e, char c)
{
    switch (e.kind) {
    case HRT_PAT_ANY: return true;
    case HRT_PAT_CHAR: return e.fold ? lower(e.set[0]) == lower(c) : e.set[0] == c;
    default: {
        bool in = false;
        for (char x : e.set)
            if (e.fold ? lower(x) == lower(c) : x == c) {
                in = true;
                break;
            }
        return in != e.negate;
    }
    }
}

// Trying every split of the string at every closure costs exponential time
// on patterns with many of them. The elements are matched instead as a set
// of states, one per element not yet matched, advanced one character at a
// time: the cost is at most the product of the two lengths.
//
// Adds state k to the set, with the states a closure lets the match skip to.
void add_state(const hrt_pattern& p, std::vector<char>& set, size_t k)
{
    for (; k <= p.elems.size() && set[k] == 0; ++k) {
        set[k] = 1;
        if (k == p.elems.size() || !p.elems[k].repeat)
            break;
    }
}

// Whether the elements match from position `from` of s on: to its end when
// the pattern is anchored there, else up to any later position.
bool match_from(const hrt_pattern& p, const std::string& s, size_t from)
{
    const size_t m = p.elems.size();
    std::vector<char> now(m + 1, 0), next(m + 1, 0);
    add_state(p, now, 0);
    for (size_t i = from;; ++i) {
        if (now[m] != 0 && (!p.at_end || i == s.size()))
            return true;
        if (i == s.size())
            return false;
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (size_t k = 0; k < m; ++k) {
            if (now[k] == 0 || !one(p.elems[k], s[i]))
                continue;
            any = true;
            add_state(p, next, p.elems[k].repeat ? k : k + 1);
            if (p.elems[k].repeat)
                add_state(p, next, k + 1);
        }
        if (!any)
            return false;
        now.swap(next);
    }
}

template <class C>
bool match(const C* str, const hrt_pattern& p)
{
    std::string s;
    for (size_t i = 0; str != nullptr && str[i] != 0; ++i)
        s.push_back(static_cast<char>(str[i] & 0xFF));
    if (p.at_start)
        return match_from(p, s, 0);
    // Unanchored at the start, a match may begin anywhere: the same as a
    // pattern that begins with any number of any character.
    hrt_pattern any = p;
    any.elems.insert(any.elems.begin(), hrt_patelem{HRT_PAT_ANY, false, true, false, std::string()});
    return match_from(any, s, 0);
}

}  // namespace

bool hrt_patmake(const char* pattern, hrt_pattern* out)
{
    return make(pattern, out);
}

bool hrt_patmake(const hchar* pattern, hrt_pattern* out)
{
    return make(pattern, out);
}

bool hrt_patmatch(const char* str, const hrt_pattern& pattern)
{
    return match(str, pattern);
}

bool hrt_patmatch(const hchar* str, const hrt_pattern& pattern)
{
    return match(str, pattern);
}
