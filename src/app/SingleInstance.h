// One window per user session. The first `vidmorph` holds a lock file and
// listens on a local socket beside it; a later start with files hands their
// absolute paths to the first one over that socket and exits, and the first
// one adds them to its list and comes to the front.
//
// Both live in $XDG_RUNTIME_DIR (the session's own folder), else in the
// temporary folder with the user id in their names. A lock left by a run that
// crashed belongs to no live process and is taken over, and so is the socket
// file it left behind.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder`: where the lock and the socket go; empty: the session's
    // runtime folder as above.
    explicit TSingleInstance(const QString &folder = QString(), QObject *parent = nullptr);
    ~TSingleInstance() override;

    enum TStart { siFirst, siHandedOver, siNoAnswer };
    // siFirst: this process is the first one and now listens (call after the
    // window exists, so that a hand-over finds it). siHandedOver: the first
    // one took `files` (possibly none: it only comes to the front).
    // siNoAnswer: another process holds the lock but did not take the files
    // within `timeoutMs`.
    TStart Start(const QStringList &files, int timeoutMs = 5000);

    // Called on the user-interface thread with the files another start
    // handed over (absolute paths, in their order).
    // Files that arrived before the receiver was set are given to it then.
    void SetReceiver(std::function<void(const QStringList &)> receiver);

    QString SocketPath() const { return FFolder + "/" + FBaseName + ".socket"; }
    QString LockPath() const { return FFolder + "/" + FBaseName + ".lock"; }
    // The text of the last failure to listen, for the caller's message.
    const QString &LastError() const { return FLastError; }

private:
    bool Listen();
    bool HandOver(const QStringList &files, int timeoutMs);
    void Accept();
    void Read(QLocalSocket *socket);

    QString FFolder;
    QString FBaseName;
    QString FLastError;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer *FServer = nullptr;
    std::function<void(const QStringList &)> FReceiver;
    QList<QStringList> FPending;
};
