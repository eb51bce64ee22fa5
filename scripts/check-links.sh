#!/usr/bin/env bash
# Checks that every relative link in the repository's Markdown files names a file or folder that
# exists: inline links [text](target) and reference definitions [name]: target. A "#section" part,
# alone or after a Markdown file, must name one of that page's headings (as the usual slug: lower
# case, punctuation dropped, blanks made hyphens). Web and mail links are left alone.
# Prints "<file>:<line>: <target>" for each broken link and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# The tracked Markdown files, or every one outside the build folders where git is not at hand.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.md')
else
  mapfile -t files < <(find . -name '*.md' -not -path './build/*' -not -path './.git/*' | sed 's|^\./||')
fi

# The heading slugs of a Markdown file, one a line.
slugs() {
  awk '/^[ \t]*(```|~~~)/ { fenced = !fenced; next } !fenced && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    tr '[:upper:]' '[:lower:]' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

broken=0
checked=0
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  dir=$(dirname "$file")
  # One "line<TAB>target" per link; text inside `code` spans and fenced blocks is not a link.
  while IFS=$'\t' read -r line target; do
    [ -n "$target" ] || continue
    # <target> with angle brackets, and a title after the target ("..." or '...').
    target=${target#<}
    target=${target%>}
    target=${target%% \"*}
    target=${target%% \'*}
    case "$target" in
      http://* | https://* | mailto:* | ftp://*) continue ;;
    esac
    path=${target%%#*}
    path=${path%%\?*}
    anchor=
    [[ "$target" == *'#'* ]] && anchor=${target#*#}
    checked=$((checked + 1))
    if [ -z "$path" ]; then
      resolved=$file
    elif [[ "$path" == /* ]]; then
      resolved=".$path"
    else
      resolved="$dir/$path"
    fi
    if [ ! -e "$resolved" ]; then
      echo "$file:$line: $target"
      broken=$((broken + 1))
    elif [ -n "$anchor" ] && [[ "$resolved" == *.md ]] && ! slugs "$resolved" | grep -qxF -- "$anchor"; then
      echo "$file:$line: $target (no such heading)"
      broken=$((broken + 1))
    fi
  done < <(awk '
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    {
      text = $0
      gsub(/`[^`]*`/, "", text)
      # Reference definitions: [name]: target
      if (match(text, /^[ \t]*\[[^]]+\]:[ \t]+[^ \t]+/)) {
        definition = substr(text, RSTART, RLENGTH)
        sub(/^[ \t]*\[[^]]+\]:[ \t]+/, "", definition)
        print NR "\t" definition
      }
      # Inline links and images: ](target)
      while (match(text, /\]\([^)]*\)/)) {
        target = substr(text, RSTART + 2, RLENGTH - 3)
        sub(/^[ \t]+/, "", target)
        print NR "\t" target
        text = substr(text, RSTART + RLENGTH)
      }
    }' "$file")
done

if [ "$broken" -gt 0 ]; then
  echo "$broken broken link(s) in Markdown files" >&2
  exit 1
fi
echo "Markdown links: $checked relative links in ${#files[@]} files, all found"
