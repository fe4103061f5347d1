// The registers that one register section of a test document ("CORE_SVR"
// or "NODE_SVR", its "INIT" or its "EXPD") sets, each with the entry that
// set it first. Two entries that reach one register, whatever names they
// give it, would leave one of the two values unseen: by the two spellings
// of a family ("CPMMR5", "CPMMR05"; "CR0005", "P_CR0005"), by a keyword and
// by number ("DMA_DSCR_H$0$_000" and "DMA_DSCR_H01_000" on core 1), or by
// its own key and inside the long value of another ("SR00" with three words
// and "SR01"). The second is refused as a key given twice.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class GivenRegisters {
public:
    // One register: the record (or the setting of the model) that holds
    // it, as the loader numbers them, and its word there.
    using Register = std::pair<int, size_t>;

    // Why the entry of that name cannot set regs: the first of them that an
    // entry before it set; empty when none was.
    std::string twice(std::string_view name, const std::vector<Register>& regs) const;

    // The entry of that name, its key on line `line`, set regs. With
    // long_value, regs[0] is its own register and the others those that the
    // words after the first of its value run into.
    void note(const std::vector<Register>& regs, std::string_view name, int line, bool long_value = false);

private:
    struct First {
        std::string name;
        int line;
        bool in_long_value;     // set by a word after the first of its long value
    };
    std::map<Register, First> first_;
};
