/*
 * Starts jobs of kinds 0, 2 and -1 and checks that they end without touching the network. The
 * recording host collects the calls made to it, and the scripted server counts what reaches it.
 */
#include "job/HostLink.h"
#include "job/TCaiThread.h"
#include "support/QtPrinting.h"
#include "support/RecordingHost.h"
#include "support/RowName.h"
#include "support/ScriptedServer.h"

#include <QObject>
#include <gtest/gtest.h>

namespace mirelo {
namespace {

using test::RecordingHost;
using test::ScriptedServer;

struct KindRow {
    const char* name;
    int kind;
};

const KindRow KindRows[] = {
    {.name = "kind 0", .kind = 0},
    {.name = "kind 2", .kind = 2},
    {.name = "negative kind", .kind = -1},
};

class OtherJobKinds : public testing::TestWithParam<KindRow> {};

TEST_P(OtherJobKinds, MakeNoRequestAndOnlyReset) {
    ScriptedServer server;
    RecordingHost host;
    host.logEnabled = true;
    QObject context;
    JobSettings settings;
    // Both the endpoint and the job's address point at the local server, so a request to either
    // would be counted.
    settings.endpoint = server.Url(u"/web/api/v2/aweme/iteminfo/?item_ids="_qs);
    TCaiThread::Start(GetParam().kind, server.Url(u"/iJ8kQzx/"_qs), HostLink::Create(&context, &host),
                      settings);
    ASSERT_TRUE(host.WaitForJobs(1));

    EXPECT_EQ(host.calls, (QStringList{u"SetBarText()"_qs, u"ResetButton"_qs, u"JobFinished"_qs}));
    EXPECT_EQ(host.callsOffHostThread, 0);
    // A connection that never sent a full request would show only here.
    EXPECT_EQ(server.ConnectionCount(), 0);
    EXPECT_TRUE(server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, OtherJobKinds, testing::ValuesIn(KindRows), mirelo::test::RowName{});

} // namespace
} // namespace mirelo
