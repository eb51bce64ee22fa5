// The module data: which modules exist, the current one, its tables.
#pragma once

class Module_service {
  public:
    virtual ~Module_service() = default;
    virtual const char* module_name() = 0; // its folder below "Modules/"
    virtual bool module_exists(const char* name) = 0;
    virtual bool set_current_module(const char* name) = 0;
    virtual void free_module_tables() = 0;
    // The data tables and the module's text files read again; false when there is nothing to read them.
    virtual bool restore_module_data() = 0;
};
