// The whole line on a real broker: three stations (kestrune-cli /NN against
// kestrune-sim) publish their run events, kestrune-monitor --mqtt publishes
// their states; a subscriber sees each station end SUCCESS, ERROR with its
// text, or lost, and one that comes afterwards still gets the final states.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "mosquitto_broker.h"
#include "mqtt_collector.h"
#include "package/station_table.h"
#include "support/e2e_support.h"

namespace {

using nlohmann::json;

const std::string BuildDir = KESTRUNE_BUILD_DIR;
// An upper limit in milliseconds, not a delay: a wait ends as soon as its message is found.
constexpr int WaitMs = 90000;

// With exceptions off, a payload that is not JSON comes back as a discarded value. It is turned
// into an empty object, so such a message matches no field instead of ending the test.
json Parse(const std::string& payload)
{
    json value = json::parse(payload, nullptr, false);
    return value.is_discarded() ? json::object() : value;
}

// Gives each test its own shared-memory table, named after the process and the test, and its own
// home folder. The name travels in an environment variable, so the table of a real line on the
// same machine is not touched.
class LineOnBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        table_ = "/kestrune-e2e-mqtt-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        setenv(StationTableNameVariable, table_.c_str(), 1);
        // Shared memory outlives the process that made it, so a killed run with the same process
        // number could have left these names behind.
        shm_unlink(table_.c_str());
        shm_unlink((table_ + ".status").c_str());
    }
    void TearDown() override
    {
        shm_unlink(table_.c_str());
        shm_unlink((table_ + ".status").c_str());
        unsetenv(StationTableNameVariable);
    }

    // MAIN (01) and SUB (02) over Ethernet, in home/pkg.
    void BuildPackage()
    {
        const std::string folder = home_.File("pkg");
        std::filesystem::create_directories(folder);
        // An ASSERT in this helper returns from the helper only. The calling test goes on, and
        // fails later for want of a package.
        ASSERT_TRUE(WriteBytes(home_.File("main.img"), PatternBytes(4096, 1)));
        ASSERT_TRUE(WriteBytes(home_.File("sub.img"), PatternBytes(2048, 2)));
        // The stream is a temporary that closes at the end of the statement, so the manifest is
        // complete on disk before the pack tool reads it.
        std::ofstream(home_.File("package.manifest"))
            << "[package]\ninfo_slots = 3\nlink_flags = 0x3\npv = on\n"
               "[target]\nid = 1\nname = MAIN\nversion = 01.24\nimage = main.img\nstart = 0x10000\n"
               "check = 1\nlink_mask = 0x03\nroute = 01\n"
               "[target]\nid = 2\nname = SUB\nversion = 02.01\nimage = sub.img\nstart = 0x20000\n"
               "check = 1\nlink_mask = 0x03\nroute = 0102\n";
        // The output file name matters beyond this helper: the historian test expects it in each
        // run record.
        ASSERT_EQ(std::system((BuildDir + "/tools/pack/kestrune-pack build '" + home_.File("package.manifest") +
                               "' -o '" + folder + "/KPLZ_MDX770RQ_R0040.bin' >/dev/null")
                                  .c_str()),
                  0);
    }

    // Station 1 gets 01/UpdateInformation01.txt in the home folder. The address leads it to its
    // own simulated product, while Drive points all stations at the one shared package.
    void WriteInformation(int station, const std::string& address)
    {
        char folder[8];
        std::snprintf(folder, sizeof folder, "%02d", station);
        std::filesystem::create_directories(home_.File(folder));
        std::ofstream(home_.File(std::string(folder) + "/UpdateInformation" + folder + ".txt"))
            << "IPAddress;" << address << "\r\nSkip;OFF\r\nDrive;" << home_.File("pkg") << "\r\n";
    }

    // Number 1 becomes the argument /01. Skipping the slash with name + 1 gives the output file
    // station01.txt, which the tests print when an exit status is wrong.
    bool StartStation(ChildProcess& station, int number, const std::string& url)
    {
        char name[8];
        std::snprintf(name, sizeof name, "/%02d", number);
        return station.Start({BuildDir + "/src/app/cli/kestrune-cli", name, "--mqtt", url, "--line", "L1",
                              "--host-id", "pc1"},
                             home_.Path(), {"KESTRUNE_HOME=" + home_.Path()},
                             home_.File(std::string("station") + (name + 1) + ".txt"));
    }

    // Line and host id must equal those in StartStation, because the topics the tests wait for are
    // built from them: kestrune/L1/pc1/...
    bool StartMonitor(ChildProcess& monitor, const std::string& url)
    {
        return monitor.Start({BuildDir + "/tools/monitor/kestrune-monitor", "--mqtt", url, "--line", "L1",
                              "--host-id", "pc1"},
                             home_.Path(), {}, home_.File("monitor.txt"));
    }

    TestHome home_;
    std::string table_;
};

// The topic is compared first, so other messages are not parsed. The field must exist before it is
// read, since indexing a const object with a missing key is undefined, and a value that is not a
// string never matches.
bool StateIs(const CollectedMessage& m, const std::string& topic, const std::string& field, const std::string& value)
{
    if (m.topic != topic) return false;
    const json state = Parse(m.payload);
    return state.contains(field) && state[field].is_string() && state[field] == value;
}

TEST_F(LineOnBroker, ThreeStationsEndOnTheBrokerAndALateSubscriberGetsTheirFinalStates)
{
    BuildPackage();
    const std::string brokerAddress = "127.0.121.1";
    CMosquittoBroker broker;
    TestHome brokerHome;
    // The order of starting counts: broker first, then the subscriber, so that messages which are
    // not retained reach it, and only then the monitor and the stations.
    ASSERT_TRUE(broker.Start(brokerHome.Path(), brokerAddress, 1883));
    CMqttCollector subscriber;
    ASSERT_TRUE(subscriber.Start(brokerAddress, 1883, "kestrune/#"));

    // Station 2's product refuses MAIN's area with E8; station 3 is killed mid-run.
    std::array<TestHome, 3> productHomes;
    // Declared after the home folders, so the products are destroyed before the folders they run
    // in.
    std::array<SimulatedProduct, 3> products;
    for (int i = 0; i < 3; ++i) {
        const std::string address = "127.0.121." + std::to_string(11 + i);
        std::vector<std::string> options = {"--targets", "01,02", "--target", "01:check=1", "--target", "02:check=1"};
        if (i == 1) options.insert(options.end(), {"--error", "L:E8:01"});
        ASSERT_TRUE(products[i].Start(productHomes[i], address, options));
        WriteInformation(i + 1, address);
    }
    ChildProcess monitor;
    ASSERT_TRUE(StartMonitor(monitor, broker.Url()));
    std::array<ChildProcess, 3> stations;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(StartStation(stations[i], i + 1, broker.Url()));

    const std::string base = "kestrune/L1/pc1/station/";
    // Station 3 must be seen running before it is killed. Killed earlier, it might have left no
    // running state that could turn into lost.
    ASSERT_TRUE(subscriber.WaitFor([&](const CollectedMessage& m) { return StateIs(m, base + "03", "state", "running"); },
                                   WaitMs));
    // SIGKILL cannot be caught, so the station has no chance to record its own end. The lost state
    // has to come from the monitor.
    stations[2].Signal(SIGKILL);
    // The exit status agrees with what the broker is expected to show: 0 for the station that
    // succeeds, 1 for the one whose product reports E8.
    EXPECT_EQ(stations[0].Wait(120), 0) << ReadWholeFile(home_.File("station01.txt"));
    EXPECT_EQ(stations[1].Wait(120), 1) << ReadWholeFile(home_.File("station02.txt"));

    EXPECT_TRUE(subscriber.WaitFor([&](const CollectedMessage& m) { return StateIs(m, base + "01", "status", "SUCCESS"); },
                                   WaitMs));
    EXPECT_TRUE(subscriber.WaitFor(
        [&](const CollectedMessage& m) {
            // StateIs has already settled topic and status. Indexing the temporary object is
            // harmless when error is missing: it yields null, which does not equal the text.
            return StateIs(m, base + "02", "status", "ERROR") &&
                   Parse(m.payload)["error"] ==
                       "No[02],Target[MAIN],Process[Update of target],Error[(E8)Flash ROM erase error]";
        },
        WaitMs));
    EXPECT_TRUE(subscriber.WaitFor([&](const CollectedMessage& m) { return StateIs(m, base + "03", "state", "lost"); },
                                   WaitMs));
    // The run events of station 1, ending with its result.
    EXPECT_TRUE(subscriber.WaitFor(
        [&](const CollectedMessage& m) {
            const json event = Parse(m.payload);
            // Events are expected live, hence the test for not retained, whereas the late
            // subscriber below insists on retained states.
            return m.topic == base + "01/events" && !m.retained && event["event"] == "result" && event["result"] == 0;
        },
        WaitMs));
    EXPECT_TRUE(subscriber.WaitFor([&](const CollectedMessage& m) { return StateIs(m, "kestrune/L1/pc1/monitor", "state", "online"); },
                                   WaitMs));

    // A supervisor that subscribes now gets every station's last state.
    CMqttCollector late;
    // The plus sign matches exactly one topic level, so this takes in station/01 but not
    // station/01/events.
    ASSERT_TRUE(late.Start(brokerAddress, 1883, base + "+"));
    // The retained flag shows that the broker handed over its stored copy on subscribing. The
    // stations have ended by now, so five seconds replace the long limit.
    EXPECT_TRUE(late.WaitFor([&](const CollectedMessage& m) { return m.retained && StateIs(m, base + "01", "status", "SUCCESS"); }, 5000));
    EXPECT_TRUE(late.WaitFor([&](const CollectedMessage& m) { return m.retained && StateIs(m, base + "02", "status", "ERROR"); }, 5000));
    EXPECT_TRUE(late.WaitFor([&](const CollectedMessage& m) { return m.retained && StateIs(m, base + "03", "state", "lost"); }, 5000));

    // A monitor that dies is said offline by its last will.
    monitor.Signal(SIGKILL);
    // Collects the killed process before the broker's reaction is awaited.
    monitor.Wait(10);
    EXPECT_TRUE(subscriber.WaitFor([&](const CollectedMessage& m) { return StateIs(m, "kestrune/L1/pc1/monitor", "state", "offline"); },
                                   30000));
    for (SimulatedProduct& p : products) p.Stop();
}

// A table another user could have planted (open to all) with nineteen
// records claiming success is never published: the monitor says it is
// refused. Once a station's own table is there, a record no station writes
// comes as corrupt, with why, and none of its fields.
TEST_F(LineOnBroker, APlantedTableIsNotPublishedAndAGarbageRecordComesAsCorrupt)
{
    const std::string brokerAddress = "127.0.121.4";
    CMosquittoBroker broker;
    TestHome brokerHome;
    ASSERT_TRUE(broker.Start(brokerHome.Path(), brokerAddress, 1883));
    CMqttCollector subscriber;
    const std::string base = "kestrune/L1/pc1/station/";
    // Subscribed before the monitor starts, so that anything published from the planted table
    // would be among the messages checked at the end.
    ASSERT_TRUE(subscriber.Start(brokerAddress, 1883, base + "+"));

    const int fd = shm_open(table_.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Growing a new shared-memory object fills it with zeros, so its size is right before any
    // record is written.
    ASSERT_EQ(ftruncate(fd, StationTableSize), 0);
    StationRecord forged{};
    CopyField(forged.statusText, StatusTextSize, "SUCCESS");
    // The largest 32-bit signed number, far outside the 0 to 100 a station writes. It marks the
    // record as corrupt and is easy to find in a payload.
    SetProgressOf(forged, 2147483647);
    // Records lie end to end: the last one, i = 18, starts at 564 * 18 = 10152. The expected
    // return value also pins the record size at 564 bytes.
    for (int i = 0; i < 19; ++i) ASSERT_EQ(pwrite(fd, &forged, sizeof forged, off_t(sizeof forged * i)), 564);
    // The mode is set here and not in shm_open, where the umask would reduce it: 0666 under umask
    // 022 becomes 0644, and the refusal expected below names 0666.
    ASSERT_EQ(fchmod(fd, 0666), 0);
    close(fd);
    ChildProcess monitor;
    ASSERT_TRUE(StartMonitor(monitor, broker.Url()));
    // The refusal must be seen before the table is replaced. Otherwise the monitor might meet only
    // the good table and the first half of the test would prove nothing.
    ASSERT_TRUE(WaitForFileText(home_.File("monitor.txt"),
                                "station table refused: " + table_ + " is open to others (mode 0666", 30))
        << ReadWholeFile(home_.File("monitor.txt"));

    // Frees the name, so that Open makes a new table instead of finding the planted one.
    shm_unlink(table_.c_str());
    CStationTable table;
    ASSERT_EQ(table.Open(), 1);
    ASSERT_EQ(table.SetStatusText(1, "Updating..."), 1);
    // The same forged record now goes into a table that is accepted as a whole, so only a check of
    // the single record can hold it back.
    ASSERT_EQ(table.StoreRecord(5, forged), 1);
    EXPECT_TRUE(subscriber.WaitFor([&](const CollectedMessage& m) { return StateIs(m, base + "05", "state", "corrupt"); },
                                   WaitMs));
    EXPECT_TRUE(subscriber.WaitFor([&](const CollectedMessage& m) { return StateIs(m, base + "01", "status", "Updating..."); },
                                   WaitMs));
    // Goes through everything collected since before the monitor started, so a forged value
    // published even briefly fails the test.
    for (const CollectedMessage& m : subscriber.Messages()) {
        const json state = Parse(m.payload);
        EXPECT_NE(state["status"], "SUCCESS") << m.topic << " " << m.payload;
        EXPECT_NE(state["progress"], 2147483647) << m.topic << " " << m.payload;
        if (m.topic == base + "05")
            EXPECT_EQ(state["problem"], "its record holds what no station writes: progress 2147483647 (not 0-100)");
    }
    monitor.Signal(SIGINT);
    monitor.Wait(10);
}

TEST_F(LineOnBroker, ABrokerThatRestartsMidRunLeavesTheUpdateAloneAndGetsEverythingAgain)
{
    BuildPackage();
    const std::string brokerAddress = "127.0.121.2";
    CMosquittoBroker broker;
    TestHome brokerHome;
    ASSERT_TRUE(broker.Start(brokerHome.Path(), brokerAddress, 1883));
    TestHome productHome;
    SimulatedProduct product;
    ASSERT_TRUE(product.Start(productHome, "127.0.121.21",
                              {"--targets", "01,02", "--target", "01:check=1", "--target", "02:check=1"}));
    WriteInformation(1, "127.0.121.21");
    ChildProcess monitor;
    ASSERT_TRUE(StartMonitor(monitor, broker.Url()));
    ChildProcess station;
    ASSERT_TRUE(StartStation(station, 1, broker.Url()));

    const std::string topic = "kestrune/L1/pc1/station/01";
    {
        // The inner block ends this collector before the broker stops. What is seen after the
        // restart then comes from a new client with no earlier messages.
        CMqttCollector first;
        ASSERT_TRUE(first.Start(brokerAddress, 1883, "kestrune/#"));
        // Makes sure the broker goes away during the run and not before it.
        ASSERT_TRUE(first.WaitFor([&](const CollectedMessage& m) { return StateIs(m, topic, "state", "running"); }, WaitMs));
    }
    broker.Stop();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(broker.Restart());
    // Exit status 0 shows that the update went through although its broker was away for three
    // seconds.
    EXPECT_EQ(station.Wait(120), 0) << ReadWholeFile(home_.File("station01.txt"));

    // The restarted broker kept nothing; the monitor publishes the states again.
    CMqttCollector after;
    ASSERT_TRUE(after.Start(brokerAddress, 1883, "kestrune/#"));
    EXPECT_TRUE(after.WaitFor(
        [&](const CollectedMessage& m) {
            // Both must be in the same message: the final status and a numeric eventsDropped. Any
            // number will do, 0 included, because how many events are lost depends on timing.
            if (!StateIs(m, topic, "status", "SUCCESS")) return false;
            const json state = Parse(m.payload);
            return state.contains("eventsDropped") && state["eventsDropped"].is_number();
        },
        WaitMs));
    EXPECT_TRUE(after.WaitFor([&](const CollectedMessage& m) { return StateIs(m, "kestrune/L1/pc1/monitor", "state", "online"); },
                              WaitMs));
    monitor.Stop();
    product.Stop();
}

TEST_F(LineOnBroker, APersistentHistorianGetsEveryRunRecordAcrossABrokerRestart)
{
    BuildPackage();
    const std::string brokerAddress = "127.0.130.20";
    CMosquittoBroker broker;
    TestHome brokerHome;
    BrokerOptions persistent;
    // Without persistence the restarted broker would have forgotten the historian's session and
    // the records queued for it.
    persistent.persistence = true;
    ASSERT_TRUE(broker.Start(brokerHome.Path(), brokerAddress, 1883, persistent));
    CMqttCollector historian;
    // The client name makes the session persistent. The plus signs stand for any line, host and
    // station.
    ASSERT_TRUE(historian.Start(brokerAddress, 1883, "kestrune/+/+/station/+/runs", "plant-historian"));
    CMqttCollector events;
    // A second client with a clean session, used only to learn when each station is under way.
    ASSERT_TRUE(events.Start(brokerAddress, 1883, "kestrune/+/+/station/+/events"));

    // Station 2's product refuses MAIN's area with E8.
    std::array<TestHome, 3> productHomes;
    std::array<SimulatedProduct, 3> products;
    for (int i = 0; i < 3; ++i) {
        const std::string address = "127.0.130." + std::to_string(21 + i);
        std::vector<std::string> options = {"--targets", "01,02", "--target", "01:check=1", "--target", "02:check=1"};
        if (i == 1) options.insert(options.end(), {"--error", "L:E8:01"});
        ASSERT_TRUE(products[i].Start(productHomes[i], address, options));
        WriteInformation(i + 1, address);
    }
    std::array<ChildProcess, 3> stations;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(StartStation(stations[i], i + 1, broker.Url()));
    // All three under way, then the broker goes and comes back.
    for (const char* station : {"01", "02", "03"})
        ASSERT_TRUE(events.WaitFor(
            [&](const CollectedMessage& m) { return m.topic == std::string("kestrune/L1/pc1/station/") + station + "/events"; },
            WaitMs));
    // Its work is done, so it leaves before the outage. The historian stays and has to get over
    // the restart.
    events.Stop();
    broker.Stop();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(broker.Restart());
    // Index 1 is station 2, the one whose product refuses, so only there is 1 the right exit
    // status.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stations[i].Wait(120), i == 1 ? 1 : 0) << i + 1;

    for (const char* station : {"01", "02", "03"})
        EXPECT_TRUE(historian.WaitFor(
            [&](const CollectedMessage& m) { return m.topic == std::string("kestrune/L1/pc1/station/") + station + "/runs"; },
            WaitMs))
            << station;
    // At least once: a record may come again after a reconnect, never another of the same run.
    std::map<std::string, json> runs;
    for (const CollectedMessage& m : historian.Messages()) {
        // Run records must come as live or queued messages, not as a stored last value, which
        // would keep just one per topic.
        EXPECT_FALSE(m.retained);
        const json run = Parse(m.payload);
        // A record delivered twice has the same uid and overwrites itself, so three stations leave
        // three entries. A record without a uid lands under the empty key and fails the length
        // check below.
        runs[run.value("uid", "")] = run;
    }
    ASSERT_EQ(runs.size(), 3u);
    for (const auto& [uid, run] : runs) {
        EXPECT_EQ(uid.size(), 32u);
        EXPECT_FALSE(run["ended"].is_null());
        // Station 2 must be recorded as failed; its run still has an end time and both targets.
        EXPECT_EQ(run["outcome"], run["station"] == "02" ? "failed" : "completed") << run.dump();
        EXPECT_EQ(run["package"]["file"], "KPLZ_MDX770RQ_R0040.bin");
        EXPECT_EQ(run["targets"].size(), 2u);
    }
    for (SimulatedProduct& p : products) p.Stop();
}

TEST_F(LineOnBroker, APasswordOverPlainMqttIsRefusedBeforeAnythingStarts)
{
    const std::string credentials = home_.File("broker.credentials");
    // User name on the first line, password on the second.
    std::ofstream(credentials) << "station\nsecret\n";
    const CliResult refused =
        RunCli(home_, "/04 --mqtt mqtt://127.0.121.3 --credentials " + credentials + " --host-id pc1");
    EXPECT_EQ(refused.status, 3) << refused.output;
    EXPECT_NE(refused.output.find("--insecure"), std::string::npos) << refused.output;
    // The refusal may name the option that is needed but must not repeat the password.
    EXPECT_EQ(refused.output.find("secret"), std::string::npos);
    // No Work folder means the refusal came before the run set anything up for station 04.
    EXPECT_FALSE(std::filesystem::exists(home_.File("04/Work")));

    // The --mqtt option without a station number, here with the versions command, ends with status
    // 3 too.
    const CliResult alone = RunCli(home_, "--mqtt mqtt://127.0.121.3 versions");
    EXPECT_EQ(alone.status, 3) << alone.output;
}

}  // namespace
