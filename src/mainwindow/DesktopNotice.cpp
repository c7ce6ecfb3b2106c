/*
 * Sends a desktop notification through the freedesktop D-Bus notification service and falls back
 * to a window alert when the bus is not connected or the call fails. The call is asynchronous, so
 * the fallback may run later from the event loop. announce holds the window in a QPointer, so the
 * alert happens only if the window still exists when that fallback runs. freedesktopNotice builds
 * the sender on the session bus or on a given connection.
 */
#include "mainwindow/DesktopNotice.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

namespace vidmaro {

namespace {

class FreedesktopNotice : public DesktopNotice {
public:
    explicit FreedesktopNotice(const QDBusConnection &bus) : FBus(bus) {}

    void notify(const QString &title, const QString &text, std::function<void()> noService) override
    {
        QDBusConnection &bus = FBus;
        // A disconnected bus takes the fallback at once, before any call is built.
        if (!bus.isConnected()) {
            noService();
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1:
        // the server's default).
        call << QStringLiteral("Vidmaro") << 0u << QStringLiteral("video-x-generic") << title << text
             << QStringList() << QVariantMap() << -1;
        // Asynchronous: a service that the bus must start first does not hold up the window.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
        // The watcher is the connection's context, so the lambda lives as long as the watcher.
        // deleteLater frees the watcher after the reply, an error or the 10-second timeout.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [noService = std::move(noService)](QDBusPendingCallWatcher *w) {
                             if (w->isError())
                                 noService();
                             w->deleteLater();
                         });
    }

    void alert(QWidget *window) override { QApplication::alert(window); }

private:
    QDBusConnection FBus;
};

} // namespace

std::unique_ptr<DesktopNotice> freedesktopNotice()
{
    return freedesktopNotice(QDBusConnection::sessionBus());
}

std::unique_ptr<DesktopNotice> freedesktopNotice(const QDBusConnection &bus)
{
    return std::make_unique<FreedesktopNotice>(bus);
}

void announce(DesktopNotice &notice, QWidget *window, const QString &title, const QString &text)
{
    QPointer<QWidget> target(window);
    // The fallback holds notice by reference, so notice must outlive any pending reply.
    notice.notify(title, text, [&notice, target] {
        if (target)
            notice.alert(target);
    });
}

} // namespace vidmaro
