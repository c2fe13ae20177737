// The scenario file: an INI-like text that describes one product.
//
//   # comment (also ;)
//   [product]          model, code_high, word_a, word_b, slots, connect_baud,
//                      update_mode, speed_check, reboot_ms, targets
//   [target NN]        version, vi, vi_primary, vi_secondary, check, erase_ms,
//                      write_ms, image, image_address, routes
//   [parameters]       address, size, file
//   [faults]           no_text_answer, drop, error, corrupt_checksum,
//                      garbage_before, close_at, cut_at, random_faults, answer_delay_ms, report_model,
//                      corrupt_readback, check_mismatch, failed_write, module
//   [module]           write_ms
//
// The command-line options set the same keys (ApplySetting), so a value has
// one meaning wherever it comes from.
#pragma once
#include <string>

#include "sim_config.h"

// Sets one key of one section. 1 done, 0 with a message in error.
int ApplySetting(SimConfig& config, const std::string& section, const std::string& key, const std::string& value,
                 std::string& error);

// Reads a scenario file into config. 1 done, 0 with "file:line: message".
int LoadScenario(SimConfig& config, const std::string& path, std::string& error);

// Marks targets 01-03 as present when nothing named any target.
void ApplyDefaultTargets(SimConfig& config);
