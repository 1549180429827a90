#include "SingleInstance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <unistd.h>

#include <utility>

namespace {

// The first word of a hand-over; anything else on the socket is dropped.
constexpr quint32 HandOverMagic = 0x564d4f31; // "VMO1"
constexpr char Acknowledge = 'k';
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

} // namespace

TSingleInstance::TSingleInstance(const QString &folder, QObject *parent) : QObject(parent)
{
    FBaseName = "vidmorph";
    FFolder = folder;
    if (FFolder.isEmpty()) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && QDir(runtime).exists()) {
            FFolder = runtime;
        } else {
            FFolder = QDir::tempPath();
            FBaseName += "-" + QString::number(::getuid());
        }
    }
    while (FFolder.size() > 1 && FFolder.endsWith('/')) FFolder.chop(1);
}

TSingleInstance::~TSingleInstance()
{
    if (FServer) FServer->close();
}

TSingleInstance::TStart TSingleInstance::Start(const QStringList &files, int timeoutMs)
{
    FLock = std::make_unique<QLockFile>(LockPath());
    // Only a lock whose process is gone counts as stale, however old it is.
    FLock->setStaleLockTime(0);
    if (FLock->tryLock(0)) {
        Listen();
        return siFirst;
    }
    if (FLock->error() != QLockFile::LockFailedError) {
        // The lock cannot be made at all (a read-only folder): go on alone.
        FLastError = "cannot create " + LockPath();
        Listen();
        return siFirst;
    }
    FLock.reset();
    return HandOver(files, timeoutMs) ? siHandedOver : siNoAnswer;
}

bool TSingleInstance::Listen()
{
    FServer = new QLocalServer(this);
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a crashed run would make listen() fail.
    QLocalServer::removeServer(SocketPath());
    if (!FServer->listen(SocketPath())) {
        FLastError = FServer->errorString();
        return false;
    }
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
    return true;
}

bool TSingleInstance::HandOver(const QStringList &files, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The first process may still be starting and not listen yet: try again
    // until the deadline.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(int(std::max<qint64>(1, deadline.remainingTime())))) {
            QByteArray message;
            QDataStream out(&message, QIODevice::WriteOnly);
            out.setVersion(StreamVersion);
            out << HandOverMagic << files;
            socket.write(message);
            while (socket.bytesToWrite() > 0 && !deadline.hasExpired())
                socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));
            while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState &&
                   !deadline.hasExpired())
                socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            char answer = 0;
            if (socket.bytesAvailable() >= 1 && socket.getChar(&answer) && answer == Acknowledge) return true;
        }
        if (deadline.hasExpired()) return false;
        QThread::msleep(100);
    }
}

void TSingleInstance::Accept()
{
    while (QLocalSocket *socket = FServer->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        // A client that never completes its message is dropped.
        QTimer::singleShot(10000, socket, [socket] { socket->abort(); });
        Read(socket);
    }
}

void TSingleInstance::Read(QLocalSocket *socket)
{
    QDataStream in(socket);
    in.setVersion(StreamVersion);
    in.startTransaction();
    quint32 magic = 0;
    in >> magic;
    if (in.status() == QDataStream::Ok && magic != HandOverMagic) {
        // Not one of ours: nothing more is read from it.
        in.abortTransaction();
        socket->abort();
        return;
    }
    QStringList files;
    in >> files;
    if (!in.commitTransaction()) return; // wait for the rest
    socket->putChar(Acknowledge);
    socket->flush();
    socket->disconnectFromServer();
    // The files are added after this handler returns: adding may show a
    // message box, which must not run inside the socket's signal.
    QTimer::singleShot(0, this, [this, files] {
        if (FReceiver)
            FReceiver(files);
        else
            FPending << files;
    });
}

void TSingleInstance::SetReceiver(std::function<void(const QStringList &)> receiver)
{
    FReceiver = std::move(receiver);
    const QList<QStringList> pending = std::exchange(FPending, {});
    for (const QStringList &files : pending) FReceiver(files);
}
