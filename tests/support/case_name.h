#pragma once
// A case's description as the name of a parameterised test: its letters and
// digits, words joined in upper camel case ("no reader" gives "NoReader").

#include <cctype>
#include <string>

inline std::string case_name(const char *text)
{
    std::string name;
    bool upper = true;
    for (const char *c = text; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}
