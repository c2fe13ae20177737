// The publisher against a real broker: retained states survive a late
// subscriber and a broker restart, events wait for a broker that is away and
// the oldest are dropped and counted, TLS and passwords are used.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/mqtt/mqtt_publisher.h"
#include "mosquitto_broker.h"
#include "mqtt_collector.h"

namespace {

constexpr int BrokerPort = 1883;
constexpr int WaitMs = 10000;

// Resolves settings that point at this broker. EXPECT is used because ASSERT cannot stand in a
// function that returns a value.
MqttTarget TargetFor(const CMosquittoBroker& broker)
{
    MqttSettings settings;
    settings.url = broker.Url();
    settings.hostId = "pc1";
    settings.line = "L1";
    MqttTarget target;
    std::string error;
    EXPECT_EQ(ResolveMqttSettings(settings, target, error), 1) << error;
    return target;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the deadline, for a condition that came true during the final sleep.
    return condition();
}

// Captures by value, since the strings passed in are often temporaries that are gone by the time
// the condition runs.
auto Is(const std::string& topic, const std::string& payload, bool retained)
{
    return [=](const CollectedMessage& m) { return m.topic == topic && m.payload == payload && m.retained == retained; };
}

TEST(MqttPublisher, ALateSubscriberGetsTheRetainedStateAndThePresence)
{
    TestHome home;
    CMosquittoBroker broker;
    const std::string address = "127.0.120.1";
    ASSERT_TRUE(broker.Start(home.Path(), address, BrokerPort));

    CMqttPublisher publisher;
    // Set before Start, because MQTT hands the will to the broker as part of the connect.
    publisher.SetPresence("kestrune/L1/pc1/monitor", "{\"state\":\"online\"}", "{\"state\":\"offline\"}");
    std::string error;
    ASSERT_EQ(publisher.Start(TargetFor(broker), "monitor-test", error), 1) << error;
    ASSERT_TRUE(WaitUntil([&] { return publisher.Connected(); }, WaitMs));
    publisher.PublishState("kestrune/L1/pc1/station/03", "{\"status\":\"SUCCESS\"}");
    // Gives the broker time to store the state. If it arrived after the subscription below it
    // would come as a live message, without the retained flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    CMqttCollector late;
    ASSERT_TRUE(late.Start(address, BrokerPort, "kestrune/#"));
    EXPECT_TRUE(late.WaitFor(Is("kestrune/L1/pc1/station/03", "{\"status\":\"SUCCESS\"}", true), WaitMs));
    EXPECT_TRUE(late.WaitFor(Is("kestrune/L1/pc1/monitor", "{\"state\":\"online\"}", true), WaitMs));

    publisher.Stop();
    // The collector is already subscribed by now, so the offline message reaches it live and its
    // retained flag is false.
    EXPECT_TRUE(late.WaitFor(Is("kestrune/L1/pc1/monitor", "{\"state\":\"offline\"}", false), WaitMs));
}

TEST(MqttPublisher, ABrokerThatRestartsGetsTheStatesAgainAndTheEventsThatWaited)
{
    TestHome home;
    CMosquittoBroker broker;
    const std::string address = "127.0.120.2";
    ASSERT_TRUE(broker.Start(home.Path(), address, BrokerPort));

    CMqttPublisher publisher;
    // A small limit, so that five events overflow the queue in a predictable way.
    publisher.SetEventQueueLimit(3);
    std::string error;
    ASSERT_EQ(publisher.Start(TargetFor(broker), "restart-test", error), 1) << error;
    ASSERT_TRUE(WaitUntil([&] { return publisher.Connected(); }, WaitMs));
    publisher.PublishState("kestrune/L1/pc1/station/01", "running");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The broker goes away (and, with no persistence, forgets what was retained).
    broker.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !publisher.Connected(); }, WaitMs));
    const auto before = std::chrono::steady_clock::now();
    // With room for three, events 1 and 2 make way for 4 and 5, which leaves 3, 4 and 5 and a drop
    // count of 2. The state published next must not add to that count.
    for (int i = 1; i <= 5; ++i) publisher.PublishEvent("kestrune/L1/pc1/station/01/events", std::to_string(i));
    publisher.PublishState("kestrune/L1/pc1/station/01", "ended");
    // Nothing the caller does waits for the broker.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
    EXPECT_EQ(publisher.Dropped(), 2u);

    ASSERT_TRUE(broker.Restart());
    // Subscribed before the wait for the reconnect, because the waiting events are not retained
    // and the state is expected as a live message.
    CMqttCollector subscriber;
    ASSERT_TRUE(subscriber.Start(address, BrokerPort, "kestrune/#"));
    // The second connection is what proves the reconnect; the first was made before the broker
    // stopped.
    ASSERT_TRUE(WaitUntil([&] { return publisher.Connections() >= 2; }, 40000)) << "no reconnect";
    EXPECT_TRUE(subscriber.WaitFor(Is("kestrune/L1/pc1/station/01", "ended", false), WaitMs));
    for (const char* kept : {"3", "4", "5"})
        EXPECT_TRUE(subscriber.WaitFor(Is("kestrune/L1/pc1/station/01/events", kept, false), WaitMs)) << kept;
    // Looked at only after 3, 4 and 5 have arrived.
    for (const CollectedMessage& m : subscriber.Messages())
        EXPECT_FALSE(m.topic.find("/events") != std::string::npos && (m.payload == "1" || m.payload == "2"))
            << "the oldest events are the ones dropped";

    // A subscriber that comes later still gets the last state.
    CMqttCollector late;
    ASSERT_TRUE(late.Start(address, BrokerPort, "kestrune/L1/pc1/station/01"));
    EXPECT_TRUE(late.WaitFor(Is("kestrune/L1/pc1/station/01", "ended", true), WaitMs));
    publisher.Stop();
}

TEST(MqttPublisher, TlsWithTheTestsCaAndAPasswordFile)
{
    TestHome home;
    CMosquittoBroker broker;
    const std::string address = "127.0.120.3";
    // The options are given in order: user, password, TLS on; persistence keeps its default, off.
    ASSERT_TRUE(broker.Start(home.Path(), address, 8883, BrokerOptions{"station", "s3cret", true}))
        << ReadWholeFile(home.File("broker.log"));

    const std::string credentials = home.File("broker.credentials");
    // User on the first line, password on the second, the same pair the broker was given above.
    ASSERT_TRUE(WriteBytes(credentials, {'s', 't', 'a', 't', 'i', 'o', 'n', '\n', 's', '3', 'c', 'r', 'e', 't', '\n'}));
    MqttSettings settings;
    settings.url = broker.Url();
    settings.hostId = "pc1";
    // The CA was made for this test, so the client can verify the server only when it is told of
    // this file.
    settings.caFile = broker.CaFile();
    settings.credentialsFile = credentials;
    MqttTarget target;
    std::string error;
    ASSERT_EQ(ResolveMqttSettings(settings, target, error), 1) << error;

    CMqttPublisher publisher;
    ASSERT_EQ(publisher.Start(target, "tls-test", error), 1) << error;
    EXPECT_TRUE(WaitUntil([&] { return publisher.Connected(); }, WaitMs)) << publisher.LastProblem();
    publisher.Stop();

    // A wrong password is refused by the broker and said.
    target.credentials.password = "wrong";
    CMqttPublisher refused;
    // Start still returns 1 with a wrong password: the broker's refusal comes later and shows up
    // in LastProblem, so the test polls for it.
    ASSERT_EQ(refused.Start(target, "tls-wrong", error), 1) << error;
    EXPECT_TRUE(WaitUntil([&] { return !refused.LastProblem().empty(); }, WaitMs));
    EXPECT_FALSE(refused.Connected());
    // The reported problem must not contain the password that was tried.
    EXPECT_EQ(refused.LastProblem().find("wrong"), std::string::npos);
    refused.Stop(0);
}

}  // namespace

namespace {

TEST(MqttPublisher, ABrokerThatIsNotThereHoldsUpNothing)
{
    MqttSettings settings;
    settings.url = "mqtt://127.0.120.4:1883";  // nothing listens here
    settings.hostId = "pc1";
    MqttTarget target;
    std::string error;
    ASSERT_EQ(ResolveMqttSettings(settings, target, error), 1) << error;

    CMqttPublisher publisher;
    publisher.SetEventQueueLimit(2);
    const auto before = std::chrono::steady_clock::now();
    // Start succeeds without a broker, as it does not wait for the connection.
    ASSERT_EQ(publisher.Start(target, "absent-test", error), 1) << error;
    // Five events with room for two make three drops.
    for (int i = 0; i < 5; ++i) publisher.PublishEvent("kestrune/default/pc1/station/01/events", "e");
    publisher.Stop();
    // The time includes Stop, so with events still queued it too has to give up within the 1.5
    // seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
    EXPECT_FALSE(publisher.Connected());
    EXPECT_EQ(publisher.Dropped(), 3u);
}

}  // namespace
