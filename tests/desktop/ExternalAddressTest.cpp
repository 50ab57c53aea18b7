// Which addresses may leave the launcher for the user's browser.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include "desktop/ExternalAddress.h"

namespace valdmoor {
namespace {

using namespace Qt::StringLiterals;

TEST(IsExternalAddress, OnlyWebAddressesWithAHost) {
    struct Case {
        QString address;
        bool external;
    };
    const Case cases[] = {
        {u"https://valdmoor.example/account/"_s, true},
        {u"http://valdmoor.example/news?id=3#top"_s, true},
        {u"HTTPS://Valdmoor.Example/"_s, true},
        {u"https://user:secret@valdmoor.example/"_s, true},
        {u"http://127.0.0.1:8080/"_s, true},
        {u"https://[::1]/"_s, true},
        {u"https:///no-host"_s, false},
        {u"https:"_s, false},
        {u"http://exa mple.example/"_s, false},
        {u"//valdmoor.example/"_s, false},
        {u"valdmoor.example"_s, false},
        {u"file:///etc/passwd"_s, false},
        {u"file://host/share/x"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"data:text/html,<script>alert(1)</script>"_s, false},
        {u"ftp://valdmoor.example/"_s, false},
        {u"mailto:support@valdmoor.example"_s, false},
        {u"steam://run/440"_s, false},
        {u"x-scheme-handler://valdmoor.example/"_s, false},
        {u""_s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsExternalAddress(QUrl(c.address)), c.external) << c.address.toStdString();
    EXPECT_FALSE(IsExternalAddress(QUrl()));
}

// Stands in for the desktop's handlers, so nothing is opened for real.
class AddressRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    void Open(const QUrl& url) { opened << url; }
};

TEST(OpenExternalAddress, HandsOnlyWebAddressesToTheDesktop) {
    AddressRecorder recorder;
    const QStringList schemes{u"http"_s, u"https"_s,  u"file"_s, u"javascript"_s,
                              u"data"_s, u"mailto"_s, u"steam"_s};
    for (const QString& scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &recorder, "Open");

    const QUrl web(u"https://valdmoor.example/donate/"_s);
    const QUrl plain(u"http://valdmoor.example/"_s);
    EXPECT_TRUE(OpenExternalAddress(web));
    EXPECT_TRUE(OpenExternalAddress(plain));
    for (const QString& dropped :
         {u"file:///etc/passwd"_s, u"javascript:alert(1)"_s, u"data:text/plain,x"_s,
          u"mailto:a@valdmoor.example"_s, u"steam://run/440"_s})
        EXPECT_FALSE(OpenExternalAddress(QUrl(dropped))) << dropped.toStdString();

    for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(recorder.opened, QList<QUrl>({web, plain}));
}

}  // namespace
}  // namespace valdmoor

#include "ExternalAddressTest.moc"
