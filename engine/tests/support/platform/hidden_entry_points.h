// Makes the platform table's entry-point lookup answer NULL for some names, as if the loaded codec
// library lacked them; every other name is looked up as usual. One at a time.
#pragma once

#include <set>
#include <string>

class HiddenEntryPoints {
public:
    explicit HiddenEntryPoints(const std::set<std::string> &names);
    ~HiddenEntryPoints();
    HiddenEntryPoints(const HiddenEntryPoints &) = delete;
    HiddenEntryPoints &operator=(const HiddenEntryPoints &) = delete;
};
