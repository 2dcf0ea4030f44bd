// Loads a private copy of LorixGigETL.cti from a fresh temporary directory, so
// every test starts from a freshly loaded producer (and may put a
// LorixGigETL.xml beside it).
#pragma once

#include <dlfcn.h>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

class ProducerLoader
{
public:
    // settingsXml: contents of LorixGigETL.xml beside the copy, or empty.
    explicit ProducerLoader(const std::string& settingsXml = {})
    {
        char tmpl[] = "/tmp/gigetl-test-XXXXXX";
        if (!::mkdtemp(tmpl))
            throw std::runtime_error("mkdtemp");
        dir_ = tmpl;
        path_ = dir_ + "/LorixGigETL.cti";
        {
            std::ifstream in(GIGETL_PRODUCER, std::ios::binary);
            std::ofstream out(path_, std::ios::binary);
            out << in.rdbuf();
        }
        if (!settingsXml.empty())
            std::ofstream(dir_ + "/LorixGigETL.xml") << settingsXml;
        handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            throw std::runtime_error(::dlerror());
    }
    ~ProducerLoader()
    {
        if (handle_)
            ::dlclose(handle_);
        std::string cmd = "rm -rf '" + dir_ + "'";
        (void)!::system(cmd.c_str());
    }
    ProducerLoader(const ProducerLoader&) = delete;
    ProducerLoader& operator=(const ProducerLoader&) = delete;

    template <class F> F Fn(const char* name) const
    {
        void* f = ::dlsym(handle_, name);
        if (!f)
            throw std::runtime_error(std::string("missing export ") + name);
        return reinterpret_cast<F>(f);
    }
    const std::string& Dir() const { return dir_; }
    const std::string& Path() const { return path_; }

private:
    std::string dir_;
    std::string path_;
    void* handle_ = nullptr;
};
