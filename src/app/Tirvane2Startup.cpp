// Start-up: the start count in the settings file and the update check.
#include "Tirvane2.h"

#include "IniManager.h"
#include "MString.h"
#include "QtfPrompt.h"

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

// The program's version; the update server's answer begins with the newest one.
const char *const version = "1.0";

// The program has no public update server: the user names one, as host or host:port.
constexpr const char *updateHostVariable = "TIRVANE_UPDATE_HOST";

// The version query's limits: per attempt, in all, and redirects followed within one attempt.
constexpr int timeoutMsecs = 2000;
constexpr int attempts = 3;
constexpr int maxRedirects = 5;

/// One GET of the address, run to completion in a local event loop. Returns the body of an answer that
/// arrived with success; otherwise an empty text, with the reason in `failure`. `retry` tells whether
/// another attempt may fare better (no connection, a time-out, a server fault).
QByteArray getOnce(QNetworkAccessManager &manager, const QUrl &url, QString &failure, bool &retry) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);

    QNetworkReply *reply = manager.get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMsecs);
    if (!reply->isFinished())
        loop.exec();
    timer.stop();

    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray body;
    retry = false;
    if (timedOut) {
        failure = QStringLiteral("no answer within %1 ms").arg(timeoutMsecs);
        retry = true;
    } else if (error != QNetworkReply::NoError) {
        failure = reply->errorString();
        // Client errors and a redirect loop answer the same way every time.
        retry = error != QNetworkReply::TooManyRedirectsError &&
                error != QNetworkReply::InsecureRedirectError && (status == 0 || status >= 500);
    } else if (status != 0 && (status < 200 || status > 299)) {
        failure = QStringLiteral("HTTP status %1").arg(status);
    } else {
        body = reply->readAll();
        if (body.isEmpty())
            failure = QStringLiteral("empty answer");
    }
    delete reply;
    return body;
}

} // namespace

void Tirvane2::countStart() {
    InMag = new IniManager;
    InMag->LoadIni("Tirvane.ini");
    ProgrammStarts = InMag->GetInt("start");
    ProgrammID = InMag->GetInt("conint");
    // A damaged count read as the largest int stays there rather than turning negative.
    InMag->SetKey("start", ProgrammStarts == INT_MAX ? INT_MAX : ProgrammStarts + 1);
    if (ProgrammStarts == 0) {
        std::srand(static_cast<unsigned>(std::time(nullptr) + getpid()));
        // The installation number keeps the range 0 to 32767 of the generator it was first drawn with.
        InMag->SetKey("conint", std::rand() % 32768);
        About();
    }
    InMag->SaveIni("Tirvane.ini");
}

void Tirvane2::VersionCheck() {
    const char *host = std::getenv(updateHostVariable);
    if (host == nullptr || *host == '\0') {
        std::printf("No update server named (%s): no version check\n", updateHostVariable);
        return;
    }

    MString address;
    address = "http://";
    address += host;
    address += "/tirvane.txt?start=";
    address += ProgrammStarts;
    address += "?id=";
    address += ProgrammID;
    // Taken as it is written, so the second '?' reaches the server unencoded.
    const QUrl url = QUrl::fromEncoded(QByteArray(address.print()), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        std::printf("Version check failed: %s is no address\n", address.print());
        return;
    }

    QNetworkAccessManager manager;
    QByteArray body;
    QString failure;
    bool retry = true;
    for (int attempt = 0; attempt < attempts && retry; ++attempt) {
        failure.clear();
        body = getOnce(manager, url, failure, retry);
        if (failure.isEmpty())
            break;
    }
    // A failed query says nothing to the user: only an answer that names another version does.
    if (!failure.isEmpty()) {
        std::printf("Version check failed: %s\n", failure.toLocal8Bit().constData());
        return;
    }

    MString answer;
    answer = body.constData();
    if (answer.beginswith(version))
        return;
    MString download;
    download = "http://";
    download += host;
    download += "/tirvane.rar";
    const QString link = QString::fromLocal8Bit(download.print());
    Exclamation(this, QStringLiteral("[* New Version Is Available At [^") + link + QStringLiteral("^ ") +
                          link + u']');
}
