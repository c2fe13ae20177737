// The broker options: addresses, the credentials file, and the refusals that
// keep a password off the network and the topics in their shape.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/mqtt/mqtt_settings.h"
#include "support/e2e_support.h"

namespace {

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
    ASSERT_EQ(ParseMqttUrl(c.text, url, error), c.ok ? 1 : 0) << error;
    if (!c.ok) {
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        return;
    }
    EXPECT_EQ(url.tls, c.tls);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
}

INSTANTIATE_TEST_SUITE_P(Urls, MqttUrlTable,
                         ::testing::Values(UrlCase{"mqtt://broker", true, false, "broker", 1883},
                                           UrlCase{"mqtts://broker.plant", true, true, "broker.plant", 8883},
                                           UrlCase{"mqtt://10.0.0.5:1884/", true, false, "10.0.0.5", 1884},
                                           UrlCase{"http://broker", false, false, "", 0},
                                           UrlCase{"mqtt://", false, false, "", 0},
                                           UrlCase{"mqtt://broker:0", false, false, "", 0},
                                           UrlCase{"mqtt://broker:70000", false, false, "", 0},
                                           UrlCase{"mqtt://user:pw@broker", false, false, "", 0}));

TEST(MqttSettings, APasswordIsNotSentOverPlainMqttUnlessAskedFor)
{
    TestHome home;
    const std::string file = home.File("broker.credentials");
    std::ofstream(file) << "station\r\nsecret\r\n";
    chmod(file.c_str(), 0600);

    MqttSettings settings;
    settings.url = "mqtt://broker";
    settings.hostId = "pc1";
    settings.credentialsFile = file;
    MqttTarget target;
    std::string error;
    EXPECT_EQ(ResolveMqttSettings(settings, target, error), 0);
    EXPECT_NE(error.find("--insecure"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << "the refusal must not show the password";

    settings.insecure = true;
    ASSERT_EQ(ResolveMqttSettings(settings, target, error), 1) << error;
    EXPECT_EQ(target.credentials.user, "station");
    EXPECT_EQ(target.credentials.password, "secret");

    settings.insecure = false;
    settings.url = "mqtts://broker";
    ASSERT_EQ(ResolveMqttSettings(settings, target, error), 1) << error;
    EXPECT_EQ(target.topicBase, "kestrune/default/pc1");
}

TEST(MqttSettings, LineAndHostAreOneTopicLevelEach)
{
    for (const char* bad : {"a/b", "line+", "#", ""}) {
        MqttSettings settings;
        settings.url = "mqtt://broker";
        settings.hostId = "pc1";
        settings.line = bad;
        MqttTarget target;
        std::string error;
        EXPECT_EQ(ResolveMqttSettings(settings, target, error), 0) << bad;
        if (*bad == '\0') continue;  // an empty host id means this machine's name
        settings.line = "line3";
        settings.hostId = bad;
        EXPECT_EQ(ResolveMqttSettings(settings, target, error), 0) << bad;
    }
}

TEST(MqttSettings, AMissingCredentialsFileIsNamed)
{
    MqttSettings settings;
    settings.url = "mqtts://broker";
    settings.hostId = "pc1";
    settings.credentialsFile = "/nonexistent/broker.credentials";
    MqttTarget target;
    std::string error;
    EXPECT_EQ(ResolveMqttSettings(settings, target, error), 0);
    EXPECT_NE(error.find("/nonexistent/broker.credentials"), std::string::npos) << error;
}

TEST(MqttSettings, OptionsAreTakenWithOrWithoutEquals)
{
    const std::vector<std::string> arguments = {"--mqtt", "mqtt://b", "--line=L2", "--host-id", "pc9", "--insecure",
                                                "--other"};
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

    const std::vector<std::string> dangling = {"--cafile"};
    i = 0;
    EXPECT_EQ(TakeMqttOption(dangling, i, settings, error), -1);
}

}  // namespace
