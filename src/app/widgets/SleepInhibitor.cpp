/*
 * Asks systemd-logind over the system D-Bus for an inhibitor lock and keeps it as a duplicated
 * file descriptor until Release closes it. Inhibit returns true at once while a lock is held. Each
 * failing step returns false with an error text and leaves FDescriptor negative, so Held stays
 * false.
 */
#include "SleepInhibitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>

bool TSleepInhibitor::Inhibit(const std::string &what, const std::string &who, const std::string &why,
                              std::string &error)
{
    if (Held()) return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        error = "无法连接系统总线，转换期间不能阻止系统休眠";
        return false;
    }
    QDBusInterface manager("org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", bus);
    if (!manager.isValid()) {
        error =
            "找不到 systemd-logind，转换期间不能阻止系统休眠：" + manager.lastError().message().toStdString();
        return false;
    }
    // Waits at most 5000 ms for logind's answer instead of the connection's default timeout.
    manager.setTimeout(5000);
    // Mode "block" makes logind hold off the named operations for as long as the returned
    // descriptor stays open.
    QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call("Inhibit", QString::fromStdString(what), QString::fromStdString(who),
                     QString::fromStdString(why), QString("block"));
    // Both the D-Bus reply and the descriptor inside it must be valid. Otherwise the D-Bus error
    // text is appended.
    if (!reply.isValid() || !reply.value().isValid()) {
        error = "systemd-logind 拒绝阻止系统休眠：" + reply.error().message().toStdString();
        return false;
    }
    // The reply's descriptor closes with it: keep a copy of our own.
    FDescriptor = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (FDescriptor < 0) {
        error = "无法保留 systemd-logind 的休眠锁";
        return false;
    }
    return true;
}

void TSleepInhibitor::Release()
{
    // Safe to call repeatedly or without a lock: the descriptor is reset to -1 after closing, and
    // the destructor relies on this.
    if (FDescriptor < 0) return;
    close(FDescriptor);
    FDescriptor = -1;
}
