// The plug-in resource the host lists the effect from, read back from the
// loaded library: it must say what registration says.
#include "sim/plugin_resource.h"

#include <gtest/gtest.h>

#include "integration/integration_support.h"

namespace korvane::test {
namespace {

TEST(PluginResource, SaysWhatRegistrationSays) {
    sim::Host host(kPlugin);
    const std::string bytes =
        host.plugin_resource(sim::kPluginResourceType, sim::kPluginResourceNumber);
#ifndef _WIN32
    EXPECT_TRUE(bytes.empty()) << "a shared object carries no resources";
    GTEST_SKIP() << "the plug-in resource exists in the Windows DLL only";
#endif
    ASSERT_FALSE(bytes.empty()) << "no PiPL resource 16000 in " << kPlugin;
    const sim::PluginInfo from_resource =
        sim::plugin_info_from_resource(sim::parse_plugin_resource(bytes));
    const sim::PluginInfo& registered = host.plugin_info();
    EXPECT_EQ(from_resource.name, registered.name);
    EXPECT_EQ(from_resource.match_name, registered.match_name);
    EXPECT_EQ(from_resource.category, registered.category);
    EXPECT_EQ(from_resource.entry_point, registered.entry_point);
    EXPECT_EQ(from_resource.kind, registered.kind);
    EXPECT_EQ(from_resource.api_major, registered.api_major);
    EXPECT_EQ(from_resource.api_minor, registered.api_minor);
    EXPECT_EQ(from_resource.reserved_info, registered.reserved_info);
    EXPECT_EQ(from_resource.support_url, registered.support_url);
    // Version and flags are what global setup reports.
    const sim::CommandResult& setup = host.global_setup_result();
    EXPECT_EQ(from_resource.version, setup.version);
    EXPECT_EQ(from_resource.out_flags, setup.out_flags);
    EXPECT_EQ(from_resource.out_flags2, setup.out_flags2);
}

}  // namespace
}  // namespace korvane::test
