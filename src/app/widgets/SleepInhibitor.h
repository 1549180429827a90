// A systemd-logind inhibitor lock ("Inhibit" of org.freedesktop.login1.Manager
// over the system bus): held as the file descriptor logind hands out, let go
// by closing it.
#pragma once

#include <string>

class TSleepInhibitor {
public:
    TSleepInhibitor() = default;
    TSleepInhibitor(const TSleepInhibitor &) = delete;
    TSleepInhibitor &operator=(const TSleepInhibitor &) = delete;
    ~TSleepInhibitor() { Release(); }

    // False with `error` when logind cannot be asked or refuses.
    bool Inhibit(const std::string &what, const std::string &who, const std::string &why, std::string &error);
    void Release();
    bool Held() const { return FDescriptor >= 0; }

private:
    int FDescriptor = -1;
};
