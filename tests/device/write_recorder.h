// Test support: a backend that records every register write by name, in
// order, before passing it on.
#pragma once

#include <string>
#include <vector>

#include "device_rig.h"

// Wraps a backend class so that its register writes are kept as comparable records, in call order,
// and still reach the wrapped class. The factory picks the wrapped class from the backend, and the
// two accessors find the wrapper again behind a Device reference. Nothing is kept until the flag
// is set, and the list grows until its user clears it.
struct RecordedWrite {
    unsigned bar;
    std::string name;
    unsigned long long data;
    int core;
    int flag;
    bool operator==(const RecordedWrite&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RecordedWrite& w)
{
    return os << "bar" << w.bar << " " << w.name << "=" << std::hex << w.data << std::dec << " core " << w.core
              << " flag " << w.flag;
}

template <typename Base>
class WriteRecorder : public Base {
public:
    void write_bar(unsigned bar, const char* name, unsigned long long data, int core, int slot, int flag,
                   unsigned long long offset, unsigned size) override
    {
        // slot, offset and size are not kept, so writes that differ only in these compare equal.
        if (recording)
            writes.push_back({bar, name, data, core, flag});
        Base::write_bar(bar, name, data, core, slot, flag, offset, size);
    }
    bool recording = false;
    std::vector<RecordedWrite> writes;
};

inline Device* make_write_recorder(Backend b)
{
    if (b == Backend::ASIC)
        return new WriteRecorder<Asic>;
    return new WriteRecorder<DevKisim>;
}

// The recorder inside a rig made with make_write_recorder.
inline bool& recording(Device& dev)
{
    if (auto* a = dynamic_cast<WriteRecorder<Asic>*>(&dev))
        return a->recording;
    // This cast to a reference throws std::bad_cast if dev is no recorder; the pointer cast above
    // gives null instead.
    return dynamic_cast<WriteRecorder<DevKisim>&>(dev).recording;
}

inline std::vector<RecordedWrite>& recorded(Device& dev)
{
    if (auto* a = dynamic_cast<WriteRecorder<Asic>*>(&dev))
        return a->writes;
    return dynamic_cast<WriteRecorder<DevKisim>&>(dev).writes;
}
