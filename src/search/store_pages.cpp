#include "store_pages.h"

bool ParseStoredPageName(const QString &file, StoredPageName &out) {
  const std::optional<PageFileParts> parts = ReadPageFileName(file);
  if (!parts) return false;
  const bool oneFixedPage = parts->media == Terrestrial || parts->media == BsDigital;
  const bool imported = parts->media == Cable ? parts->page >= 1 : oneFixedPage && parts->page == 1;
  // The name must be the very one the import gives that date, media and page.
  if (!imported || PageFileName(parts->media, parts->page, parts->date) != file) return false;
  out.file = file;
  out.date = parts->date;
  out.media = parts->media;
  out.page = parts->page;
  return true;
}
