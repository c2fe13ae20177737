// Common setup of the sequence tests: a product, a controller and a work
// folder with a loaded package of model 0009.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "package/image_check.h"
#include "report/error_codes.h"
#include "support/controller_harness.h"

class SequenceTest : public ::testing::Test {
protected:
    SequenceTest() : product(clock), controller(clock, product)
    {
        folder = MakeTempFolder();
        ControllerState& s = controller.State();
        s.package.workFolder = folder;
        s.package.header.modelCode = "0009";
        s.package.header.infoSlotCount = 3;
        s.package.header.connectBaudIndex = 0;
        s.packageKeyText = "4B504C5A";
        s.skipSameVersion = false;
        s.checkMode = CheckModeSum;
        s.comPortIndex = 0;
        s.baudIndex = 4;
        s.ipAddress = {127, 0, 0, 2};
        product.slotCount = 3;
    }

    ControllerState& State() { return controller.State(); }

    // A run in progress on a link: engine made, frame channel open at the
    // product's current speed and connected to target 01.
    CTargetProtocol& ConnectedEngine(LinkKind variant)
    {
        CTargetProtocol& engine = controller.StartEngine(variant);
        if (variant == LinkSerial)
            EXPECT_EQ(engine.Open(ComPortAddress(uint8_t(State().comPortIndex), product.lineBaudIndex)), 1);
        else
            EXPECT_EQ(engine.Open(TcpAddress("127.0.0.2", 5000)), 1);
        product.events.clear();
        return engine;
    }

    // The image of a row written into the product's flash, as after a write.
    void PutIntoFlash(uint8_t target, const std::vector<uint8_t>& image)
    {
        for (uint32_t k = 0; k < image.size(); ++k) product.flash[target][k] = image[k];
    }

    // The row as the loader leaves it: the fingerprint of the bytes it unpacked.
    void AsUnpacked(int row, const std::vector<uint8_t>& image)
    {
        TargetEntry& entry = State().package.targets[size_t(row)];
        entry.unpackedFingerprint = FingerprintOf(image.data(), image.size());
        entry.fingerprinted = true;
    }

    // Another program puts these bytes in the place of the row's image file.
    void ReplaceImageFile(int row, const std::vector<uint8_t>& bytes)
    {
        const std::string& path = State().package.targets[size_t(row)].imagePath;
        std::remove(path.c_str());
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }

    // The texts of the reports that carry one (a run's own problem).
    std::vector<std::string> ReportTexts() const
    {
        std::vector<std::string> texts;
        for (const RunEvent& event : controller.events)
            if (event.kind == RunEventKind::Report && !event.text.empty()) texts.push_back(event.text);
        return texts;
    }

    bool Happened(const std::string& event) const
    {
        return std::find(product.events.begin(), product.events.end(), event) != product.events.end();
    }

    // Position of the first event equal to `event`, or -1.
    long IndexOf(const std::string& event) const
    {
        auto it = std::find(product.events.begin(), product.events.end(), event);
        return it == product.events.end() ? -1 : long(it - product.events.begin());
    }

    double Seconds() { return double(clock.NowMicros()) / 1e6; }

    CVirtualClock clock;
    CFakeProduct product;
    CControllerHarness controller;
    std::string folder;
};
