// Common setup of the sequence tests: a product, a controller and a work
// folder with a loaded package of model 0009.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
