/*
 * Maps each register to the entry that first set it; a caller asks twice() about an entry's
 * registers before recording them with note().
 */
#include "monitor/ft_given_registers.h"

std::string GivenRegisters::twice(std::string_view name, const std::vector<Register>& regs) const
{
    for (const Register& r : regs) {
        const auto given = first_.find(r);
        if (given == first_.end())
            continue;
        const First& f = given->second;
        return std::string(name) + " is given twice (first at line " + std::to_string(f.line) +
               (f.in_long_value ? ", in the value of " : ", as ") + f.name + ")";
    }
    return {};
}

void GivenRegisters::note(const std::vector<Register>& regs, std::string_view name, int line, bool long_value)
{
    // emplace leaves a register already in the map unchanged, so the name and line reported later
    // stay those of its first entry.
    for (size_t k = 0; k < regs.size(); ++k)
        first_.emplace(regs[k], First{std::string(name), line, long_value && k > 0});
}
