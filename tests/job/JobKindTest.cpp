#include "job/HostLink.h"
#include "job/TCaiThread.h"
#include "support/QtPrinting.h"
#include "support/RecordingHost.h"
#include "support/ScriptedServer.h"

#include <QObject>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

using test::RecordingHost;
using test::ScriptedServer;

TEST(TCaiThread, OtherKindsMakeNoRequestAndOnlyReset) {
    ScriptedServer server;
    for (const int kind : {0, 2, -1}) {
        SCOPED_TRACE(kind);
        RecordingHost host;
        host.logEnabled = true;
        QObject context;
        JobSettings settings;
        settings.endpoint = server.url(u"/web/api/v2/aweme/iteminfo/?item_ids="_qs);
        TCaiThread::Start(kind, server.url(u"/iJ8kQzx/"_qs), HostLink::Create(&context, &host), settings);
        ASSERT_TRUE(host.WaitForJobs(1));

        EXPECT_EQ(host.calls, (QStringList{u"SetBarText()"_qs, u"ResetButton"_qs, u"JobFinished"_qs}));
        EXPECT_EQ(host.callsOffHostThread, 0);
    }
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace mirelo
