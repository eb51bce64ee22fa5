// An info page of the module. The Game holds the table.
#pragma once

#include "program/src/data/Notes.h"
#include "qor/core/qorString.h"

struct Info_page {
    qorString name;
    qorString text;
    qorString id; // translation key
    Notes notes;
};
