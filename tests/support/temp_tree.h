#pragma once
// A fresh directory per test, entered for the test and removed after it,
// with the process's current directory put back as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace sw::testing_support {

namespace fs = std::filesystem;

class TempTree : public testing::Test {
protected:
    void SetUp() override {
        saved_ = fs::current_path();
        root_ = fs::temp_directory_path() / ("sw_driver_" + std::to_string(std::random_device{}()));
        fs::create_directories(root_);
        root_ = fs::canonical(root_);
        fs::current_path(root_);
    }
    void TearDown() override {
        fs::current_path(saved_);
        std::error_code ignored;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
    void Touch(const std::string& relative, const std::string& content = "") const {
        fs::path p = root_ / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    // Output with the tree's own location written as "~", so that expected
    // texts read like the tree they describe.
    std::string Tidy(const std::string& text) const {
        const std::string root = root_.string();
        std::string tidy;
        std::size_t from = 0;
        for (std::size_t at = text.find(root); at != std::string::npos; at = text.find(root, from)) {
            tidy.append(text, from, at - from);
            tidy += '~';
            from = at + root.size();
        }
        tidy.append(text, from);
        return tidy;
    }

    fs::path saved_;
    fs::path root_;
};

}  // namespace sw::testing_support
