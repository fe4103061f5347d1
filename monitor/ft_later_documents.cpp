/*
 * Finds the first non-empty YAML document after a file's first and warns of it once per file name,
 * even when several threads read that file.
 */
#include "monitor/ft_later_documents.h"

#include <mutex>
#include <set>
#include <string>

#include "monitor/ft_mon.h"
#include "monitor/ft_util.h"

int later_documents_line(const YamlFile& file)
{
    for (size_t i = 1; i < file.size(); ++i)
        if (!file[i].is_null())
            return file.document_line(i);
    return 0;
}

std::string warn_of_later_documents(FT_Monitor& monitor, const YamlFile& file)
{
    const int line = later_documents_line(file);
    if (line == 0)
        return "";
    // Table files are read by the threads that load the cores.
    static std::mutex mutex;
    static std::set<std::string> warned;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // The insertion tests and marks the name in one step under the lock, so only one thread
        // goes on to warn.
        if (!warned.insert(file.name()).second)
            return "";
    }
    // Never thrown: it only supplies the place text that begins the message.
    const YamlError place(file.name(), line, "");
    const std::string text = std::string("PXR: [Warning] ") + place.what() +
                             "another YAML document begins here; only the file's first document is read\n";
    monitor.util->output_err("%s", text.c_str());
    return text;
}
