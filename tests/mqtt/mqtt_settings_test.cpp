// The broker options: addresses, the credentials file, and the refusals that
// keep a password off the network and the topics in their shape.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "app/mqtt/mqtt_settings.h"
#include "support/e2e_support.h"

namespace {

// The host, port and tls fields are compared only for rows with ok set. In the refused rows they
// are fillers.
struct UrlCase {
    const char* text;
    bool ok;
    bool tls;
    const char* host;
    int port;
};

class MqttUrlTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(MqttUrlTable, ParsesOrNamesTheFault)
{
    const UrlCase& c = GetParam();
    MqttUrl url;
    std::string error;
    // The fields below mean something only if the parser agreed with the table, so a wrong result
    // ends the case here.
    ASSERT_EQ(ParseMqttUrl(c.text, url, error), c.ok ? 1 : 0) << error;
    if (!c.ok) {
        // A refused address must be quoted in the error exactly as it was given, so that the
        // message shows which setting to correct.
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(url.tls, c.tls);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
}

// Without a port the scheme decides: 1883 for mqtt, 8883 for mqtts. A slash after the port is
// accepted. The refused rows are a foreign scheme, an empty host, port 0, port 70000 (above 65535)
// and a user name with password inside the address.
INSTANTIATE_TEST_SUITE_P(Urls, MqttUrlTable,
                         ::testing::Values(UrlCase{"mqtt://broker", true, false, "broker", 1883},
                                           UrlCase{"mqtts://broker.plant", true, true, "broker.plant", 8883},
                                           UrlCase{"mqtt://10.0.0.5:1884/", true, false, "10.0.0.5", 1884},
                                           UrlCase{"http://broker", false, false, "", 0},
                                           UrlCase{"mqtt://", false, false, "", 0},
                                           UrlCase{"mqtt://broker:0", false, false, "", 0},
                                           UrlCase{"mqtt://broker:70000", false, false, "", 0},
                                           UrlCase{"mqtt://user:pw@broker", false, false, "", 0}));

// One credentials file is resolved three times: over plain MQTT, over plain MQTT with insecure
// set, and over TLS. Only the first is refused, so it is the combination that counts and not the
// file.
TEST(MqttSettings, APasswordIsNotSentOverPlainMqttUnlessAskedFor)
{
    TestHome home;
    const std::string file = home.File("broker.credentials");
    // The lines end in CR LF, as an editor on Windows leaves them. The comparisons below hold only
    // if the CR is dropped along with the LF. The temporary stream closes at the end of this
    // statement, so the contents are on disk before the file is read.
    std::ofstream(file) << "station\r\nsecret\r\n";
    chmod(file.c_str(), 0600);

    MqttSettings settings;
    settings.url = "mqtt://broker";
    settings.hostId = "pc1";
    settings.credentialsFile = file;
    MqttTarget target;
    std::string error;
    EXPECT_EQ(ResolveMqttSettings(settings, target, error), 0);
    // The refusal names the option that lifts it.
    EXPECT_NE(error.find("--insecure"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << "the refusal must not show the password";

    settings.insecure = true;
    ASSERT_EQ(ResolveMqttSettings(settings, target, error), 1) << error;
    EXPECT_EQ(target.credentials.user, "station");
    EXPECT_EQ(target.credentials.password, "secret");

    // With insecure off again, the mqtts scheme alone must be enough to let the password through.
    settings.insecure = false;
    settings.url = "mqtts://broker";
    ASSERT_EQ(ResolveMqttSettings(settings, target, error), 1) << error;
    // No line was set here, so its topic level reads "default", and the host id follows as the
    // last level.
    EXPECT_EQ(target.topicBase, "kestrune/default/pc1");
}

// Each bad value is tried twice, first as the line beside a good host id, then as the host id
// beside a good line. That way a refusal can come from one field only, and its text must name that
// field and the reason.
TEST(MqttSettings, LineAndHostAreOneTopicLevelEachAndTheRefusalSaysWhy)
{
    struct Bad {
        std::string value;
        const char* why;
    };
    // The last row is one byte over the limit of 64. 0x7F counts as a control character although
    // it lies above the printable ASCII range, and the bytes 0xFF and 0xFE cannot occur in UTF-8
    // at all.
    const Bad bads[] = {
        {"a/b", "it holds '/', '+' or '#', which MQTT gives a meaning"},
        {"line+", "it holds '/', '+' or '#', which MQTT gives a meaning"},
        {"#", "it holds '/', '+' or '#', which MQTT gives a meaning"},
        {"", "it is empty"},
        {"L\x01", "it holds a control character"},
        {"L\x7F", "it holds a control character"},
        {"L\xFF\xFE", "it is not valid UTF-8"},
        {std::string(65, 'L'), "it is longer than 64 bytes"},
    };
    for (const Bad& bad : bads) {
        SCOPED_TRACE(bad.value);
        MqttSettings settings;
        // Plain MQTT is fine here because no credentials file is set, so the password refusal
        // cannot hide the one under test.
        settings.url = "mqtt://broker";
        settings.hostId = "pc1";
        settings.line = bad.value;
        MqttTarget target;
        std::string error;
        EXPECT_EQ(ResolveMqttSettings(settings, target, error), 0);
        EXPECT_NE(error.find(std::string("--line ")), std::string::npos) << error;
        EXPECT_NE(error.find(std::string(": not a line name, ") + bad.why), std::string::npos) << error;
        if (bad.value.empty()) continue;  // an empty host id means this machine's name
        settings.line = "line3";
        settings.hostId = bad.value;
        EXPECT_EQ(ResolveMqttSettings(settings, target, error), 0);
        EXPECT_NE(error.find(std::string(": not a name for this PC, ") + bad.why), std::string::npos) << error;
        // These are the two control characters used in the table. Printed raw, they could disturb
        // the terminal or the log that shows the message.
        EXPECT_EQ(error.find_first_of("\x01\x7F"), std::string::npos) << "the refusal shows no control character";
    }
    // The counterpart to the table: a letter outside ASCII, two bytes long in UTF-8, is a valid
    // part of a name.
    MqttSettings good;
    good.url = "mqtt://broker";
    good.hostId = "Prüfplatz-3";
    good.line = "L3";
    MqttTarget target;
    std::string error;
    EXPECT_EQ(ResolveMqttSettings(good, target, error), 1) << error;
}

// A credentials file that is no small regular file is refused at once: a
// FIFO would hold the start for ever, /dev/zero never ends.
TEST(MqttSettings, CredentialsFileThatIsNoSmallFileRefused)
{
    // The process id keeps test runs that go on at the same time apart. A file left by an earlier
    // process with the same id has to go first, as mkfifo fails on a path that exists.
    const std::string fifo = ::testing::TempDir() + "kestrune-credentials-fifo-" + std::to_string(getpid());
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = ::testing::TempDir() + "kestrune-credentials-large-" + std::to_string(getpid());
    // 5 bytes of user line, 5000 of password and a line end make 5006 bytes, above the limit of
    // 4096.
    std::ofstream(large) << "user\n" << std::string(5000, 'p') << "\n";
    const std::pair<std::string, std::string> cases[] = {
        {fifo, " cannot be read: is not a regular file (a FIFO, a device or a socket)"},
        {"/dev/zero", " cannot be read: is not a regular file (a FIFO, a device or a socket)"},
        {large, " is larger than 4096 bytes: it holds a user name line and a password line"},
    };
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path);
        MqttCredentials credentials;
        std::string error;
        EXPECT_EQ(ReadMqttCredentials(path, credentials, error), 0);
        // The whole message is compared, so path and reason must both be right and nothing may be
        // added.
        EXPECT_EQ(error, "credentials file " + path + why);
    }
    // The loop uses EXPECT and not ASSERT, so this clean-up is reached even when a case fails.
    unlink(fifo.c_str());
    unlink(large.c_str());
}

TEST(MqttSettings, AMissingCredentialsFileIsNamed)
{
    // The address uses TLS, so the missing file is the reason for the refusal and not the rule
    // about plain MQTT.
    MqttSettings settings;
    settings.url = "mqtts://broker";
    settings.hostId = "pc1";
    settings.credentialsFile = "/nonexistent/broker.credentials";
    MqttTarget target;
    std::string error;
    EXPECT_EQ(ResolveMqttSettings(settings, target, error), 0);
    EXPECT_NE(error.find("/nonexistent/broker.credentials"), std::string::npos) << error;
}

// TakeMqttOption returns 1 for an option it took, 0 for one that is not its own and -1 for a
// faulty one. It leaves i on the last argument it used, and the caller steps on from there. Here
// "--mqtt" at 0 takes its value at 1, "--line=L2" stays at 2, "--host-id" goes from 3 to 4,
// "--insecure" is 5 and "--other" is 6.
TEST(MqttSettings, OptionsAreTakenWithOrWithoutEquals)
{
    const std::vector<std::string> arguments = {"--mqtt", "mqtt://b",   "--line=L2", "--host-id",
                                                "pc9",    "--insecure", "--other"};
    MqttSettings settings;
    std::string error;
    size_t i = 0;
    EXPECT_EQ(TakeMqttOption(arguments, i, settings, error), 1);
    EXPECT_EQ(i, 1u);
    ++i;
    EXPECT_EQ(TakeMqttOption(arguments, i, settings, error), 1);
    ++i;
    EXPECT_EQ(TakeMqttOption(arguments, i, settings, error), 1);
    ++i;
    EXPECT_EQ(TakeMqttOption(arguments, i, settings, error), 1);
    ++i;
    EXPECT_EQ(TakeMqttOption(arguments, i, settings, error), 0);
    EXPECT_EQ(settings.url, "mqtt://b");
    EXPECT_EQ(settings.line, "L2");
    EXPECT_EQ(settings.hostId, "pc9");
    EXPECT_TRUE(settings.insecure);

    // An option that needs a value but ends the list gives -1 and not 0, so the caller can tell it
    // from an option meant for someone else.
    const std::vector<std::string> dangling = {"--cafile"};
    i = 0;
    EXPECT_EQ(TakeMqttOption(dangling, i, settings, error), -1);
}

}  // namespace
