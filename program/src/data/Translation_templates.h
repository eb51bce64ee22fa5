// Translation templates: the texts of the loaded module written as key|text lines, one file per kind
// of record, into "new_language/" of the working folder, for translators to fill in and drop into a
// language folder.
#pragma once

#include <string>

// Writes every template file. Default mode writes the text shown now (the translation, else the
// record's own text); marking mode writes the translation, else the own text followed by "{***}".
// False without a game (nothing written). failed_files names, comma-separated, each file that could
// not be written (empty when all were); a file that fails keeps its old contents.
bool export_translation_templates(bool mark_untranslated, std::string& failed_files);
