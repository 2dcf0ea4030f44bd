// The console updater's command-line options and their parsing.
#pragma once

#include <boost/program_options.hpp>

// The whole option set with its three groups.
boost::program_options::options_description MakeConsoleOptions();
// Parses, stores and notifies; throws boost::program_options::error.
boost::program_options::variables_map ParseConsoleOptions(int argc, const char* const* argv,
                                                          const boost::program_options::options_description& options);
