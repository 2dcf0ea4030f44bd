/*
 * Defines the accepted options in three groups and parses a command line against them. The caller
 * passes the set built by MakeConsoleOptions to ParseConsoleOptions and reads the result by long
 * option name.
 */
#include "ConsoleOptions.h"

#include "KPX/System/StaticData.h"

#include <string>
#include <vector>

namespace po = boost::program_options;

po::options_description MakeConsoleOptions()
{
    const unsigned lineLength = po::options_description::m_default_line_length;
    // The last argument is the minimum width kept for descriptions, here half a line.
    po::options_description all("\nuse --help <any parameter> to get details", lineLength, lineLength / 2);
    po::options_description commands("command parameter", lineLength, lineLength / 2);
    // The implicit empty value lets --help stand without an argument; the caller tells the two
    // forms apart by testing for an empty string.
    commands.add_options()
        ("help,h", po::value<std::string>()->implicit_value(""), " : help message")
        ("show,s", " : show camera device infos,\n   show firmware set/package infos")
        ("write,w", " : write firmware to camera");
    po::options_description secondary("secondary parameter", lineLength, lineLength / 2);
    // With multitoken, one option takes several values: "-i 1 2" is stored as a vector of 1 and 2.
    secondary.add_options()
        ("device,d", po::value<std::vector<std::string>>()->multitoken()->composing(), ": camera or list of cameras")
        ("container,c", po::value<std::string>(), ": firmware container file")
        ("index,i", po::value<std::vector<int>>()->multitoken()->composing(), ": index of firmware set in container")
        ("password,p", po::value<std::vector<std::string>>()->multitoken()->composing(), ": password for encrypting firmware");
    po::options_description flags("option parameter", lineLength, lineLength / 2);
    flags.add_options()
        ("verbose,v", " : full detailed information")
        ("force,f", " : update without confirmation")
        ("repair,r", " : repair mode for firmware device");
    all.add(commands).add(secondary).add(flags);
    return all;
}

po::variables_map ParseConsoleOptions(int argc, const char* const* argv, const po::options_description& options)
{
    po::variables_map values;
    // The parser skips argv[0], the program name.
    po::store(po::basic_command_line_parser<char>(argc, argv).options(options).run(), values);
    po::notify(values);
    return values;
}
