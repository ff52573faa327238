// A host suite acquired from the suite broker for one scope and released on
// every way out of it, exceptions included.
#pragma once

#include <cstdint>

#include "platform/ae/pf_suites.h"

namespace korvane {

template <typename Suite>
class SuiteHandle {
public:
    // A missing broker, or a broker that refuses the name and version, leaves
    // the handle empty; nothing is released for it then.
    SuiteHandle(const SPBasicSuite* broker, const char* name, int32_t version)
        : broker_(broker), name_(name), version_(version) {
        if (broker_ == nullptr || broker_->AcquireSuite == nullptr) return;
        const void* table = nullptr;
        if (broker_->AcquireSuite(name_, version_, &table) != PF_Err_NONE) return;
        acquired_ = true;
        suite_ = static_cast<const Suite*>(table);
    }

    ~SuiteHandle() {
        if (acquired_ && broker_->ReleaseSuite != nullptr) broker_->ReleaseSuite(name_, version_);
    }

    SuiteHandle(const SuiteHandle&) = delete;
    SuiteHandle& operator=(const SuiteHandle&) = delete;

    // Null when the suite could not be acquired (or the host handed no table).
    const Suite* get() const { return suite_; }
    const Suite* operator->() const { return suite_; }
    explicit operator bool() const { return suite_ != nullptr; }

private:
    const SPBasicSuite* broker_;
    const char* name_;
    int32_t version_;
    bool acquired_ = false;
    const Suite* suite_ = nullptr;
};

}  // namespace korvane
