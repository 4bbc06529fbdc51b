#pragma once

#include "fixture/MountFixture.h"

#include <QByteArray>
#include <QString>

#include <functional>

#include <gtest/gtest.h>

namespace safeboxtest {

// Runs the main queue until `done` holds; fails the test after a minute.
void pumpUntil(const std::function<bool()> &done);
using diskimagefixture::readFile;
using diskimagefixture::writeFile;

// A library folder with a SafeBox image made and attached; every mount is
// taken down when the test ends, even after a failure.
class SafeBoxFixture : public testing::Test {
protected:
    void SetUp() override;
    QString library() const;
    QString image() const;
    // Attaches the image; the mount point.
    QString attach();

    static constexpr const char *kPassword = "correct horse";
    diskimagefixture::MountSweeper sweeper_;
};

} // namespace safeboxtest
