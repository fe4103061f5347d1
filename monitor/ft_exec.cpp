// Running the documents of one parsed FT file.
//
// The documents are only taken in here: each one selects the cards of the
// process, and none is run on a card yet.
#include "monitor/ft_mon.h"
#include "monitor/ft_shutdown.h"
#include "monitor/ft_util.h"

int FT_Monitor::ft_exec(const std::string& ft_file, std::list<std::string>& /*patterns*/,
                        std::list<std::string>& /*excludes*/, long /*parse_time*/)
{
    bool parsed;
    if (parse_slot == -1) {
        // The caller parsed the file into slot 0 itself.
        parse_slot = 0;
        parsed = parse_ok[0];
    } else {
        parsed = join_parse(parse_slot);
    }
    if (!parsed) {
        // A file that could not be read or unpacked fails; it never passes
        // as a file without tests.
        util->output_err("PXR: [Error] %s cannot be run\n", ft_file.c_str());
        FtStatus = 0;
        return 0;
    }
    // An FT file is one YAML document: the sequence of its test documents.
    const YamlNode& documents = parse_doc[parse_slot][0];
    for (size_t d = 0; d < documents.size(); ++d) {
        doc_index = static_cast<int32_t>(d);
        test_cores = active_cores;
        ++ft_count;
    }
    return 1;
}
