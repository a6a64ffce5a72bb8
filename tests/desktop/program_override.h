#pragma once
// The override file a whole-program case gives the program it starts: the
// fake service's hosts, the test certificate, a resolver and instance port
// of the case's own, and the update server to ask ("" for none).
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/startup/loopback_fixtures.h"
#include "support/fake_service.h"
#include "support/test_tls.h"

namespace vorlent::testing {

inline void write_program_override(const std::filesystem::path& file, const FakeService& service,
                                   const LoopbackListener& resolver, int instance_port,
                                   const std::string& update_server) {
  nlohmann::json pins = nlohmann::json::object();
  for (const auto& [host, target] : service.config()->pins) pins[host] = target;
  nlohmann::json doc = {{"network_check_dns", resolver.target()},
                        {"network_check_url", "https://www.bilibili.com/"},
                        {"single_instance_port", instance_port},
                        {"pins", pins},
                        {"ca_file", test_tls().cert_file},
                        {"update_server", update_server}};
  std::ofstream(file) << doc.dump(2);
}

}  // namespace vorlent::testing
