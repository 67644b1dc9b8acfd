-- Objects kept in the database ("storage": "database"): each stored version's
-- bytes as numbered chunks, with a header row that says how many chunks and
-- bytes make the whole. The header and its chunks commit together with the
-- row that names the version; a read checks the chunks against the header
-- first, so a damaged store answers an error instead of partial bytes.
create table if not exists storage.object_data (
    version uuid primary key,
    size bigint not null check (size >= 0),
    chunk_count integer not null check (chunk_count >= 0)
);
create table if not exists storage.object_chunks (
    version uuid not null references storage.object_data(version) on delete cascade,
    seq integer not null check (seq >= 0),
    bytes bytea not null,
    primary key (version, seq)
);
-- Stored files are mostly compressed already; compressing again costs time and gains nothing.
alter table storage.object_chunks alter column bytes set storage external;
revoke all on storage.object_data, storage.object_chunks from public;

-- What every instance over this database must agree on, written by the first
-- instance and by the storage move: a fingerprint of the signing secret (never
-- the secret itself) and the storage setting.
create table if not exists internal.instance_settings (
    key text primary key,
    value text not null
);
revoke all on internal.instance_settings from public;
-- The server's own: forced row security with a policy for the server's role only.
alter table internal.instance_settings enable row level security;
alter table internal.instance_settings force row level security;
create policy instance_settings_server on internal.instance_settings to current_user using (true) with check (true);
comment on table internal.instance_settings is 'owner:none';
