-- Each stored version of an object keeps its bytes under a name of its own
-- (the version id) in the data folder, written before the row that names it
-- commits. An object's bytes are always those of its row's version, so an
-- upload that fails or a delete that races a re-upload can never leave a row
-- whose bytes are another version's or gone. Rows from before versions had
-- none; the server moves their bytes into place at start.
alter table storage.objects add column if not exists version uuid;
create unique index if not exists objects_version on storage.objects (version);
