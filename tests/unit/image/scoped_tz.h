#pragma once
// Sets (or unsets) TZ for one scope and restores it; the C library rereads it each time.

#include <stdlib.h>
#include <time.h>

#include <string>

class ScopedTz {
  public:
    explicit ScopedTz(const char* value) {
        const char* saved = getenv("TZ");
        m_hadValue = saved != nullptr;
        m_saved = saved != nullptr ? saved : "";
        Set(value);
    }
    ~ScopedTz() { Set(m_hadValue ? m_saved.c_str() : nullptr); }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

  private:
    static void Set(const char* value) {
        if (value != nullptr) {
            setenv("TZ", value, 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    bool m_hadValue = false;
    std::string m_saved;
};
