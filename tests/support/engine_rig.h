// CEngineRig: a protocol engine of either variant over a CFakeLink on a
// virtual clock, with a recording owner attached.
//
//   CEngineRig rig(LinkTcp);
//   rig.link->ReplyTo(WithSum({0xAA, 'C', 1}), WithSum({0xAA, 'C', 1}));
//   EXPECT_EQ(rig.engine->ConnectTarget(1, 3), 1);
#pragma once
#include <memory>

#include "protocol/target_protocol.h"
#include "support/fake_link.h"
#include "support/recording_owner.h"

struct CEngineRig {
    explicit CEngineRig(LinkKind kind)
        : owner(clock)
    {
        auto fake = std::make_unique<CFakeLink>(clock, kind == LinkSerial ? FakeSerial : FakeTcp);
        link = fake.get();
        engine = std::make_unique<CTargetProtocol>(std::move(fake), clock);
        engine->SetOwner(&owner);
    }

    double Seconds() { return double(clock.NowMicros()) / 1e6; }

    CVirtualClock clock;
    CRecordingOwner owner;
    CFakeLink* link = nullptr;  // owned by the engine
    std::unique_ptr<CTargetProtocol> engine;
};
