-- Accounts, sign-in secrets and stored-object metadata: everything the server
-- itself keeps outside the public tables. The public schema (10_*.sql and
-- later) builds on:
--   auth.users(id, email, ...)        one row per account; public tables
--                                      reference auth.users(id) on delete cascade
--   auth.uid()                         the caller of the current request
--   storage.objects(bucket_id, name, owner, size, mime_type, created_at,
--                   updated_at)        one row per stored object; name is the
--                                      object path inside its bucket, its first
--                                      segment is the owner's id
--   role quillora_user                 every client request runs as this role

create schema if not exists auth;
create schema if not exists storage;

create table auth.users (
    id uuid primary key default gen_random_uuid(),
    email text unique,
    encrypted_password text,
    email_confirmed_at timestamptz,
    new_email text,
    raw_user_meta_data jsonb not null default '{}'::jsonb,
    raw_app_meta_data jsonb not null default '{"provider":"email","providers":["email"]}'::jsonb,
    last_sign_in_at timestamptz,
    last_email_sent_at timestamptz,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);

-- One sign-in on one device; its refresh tokens form a rotation chain.
create table auth.sessions (
    id uuid primary key default gen_random_uuid(),
    user_id uuid not null references auth.users(id) on delete cascade,
    created_at timestamptz not null default now(),
    revoked_at timestamptz
);

-- Refresh tokens are stored as SHA-256 digests; each is good for one exchange.
create table auth.refresh_tokens (
    token_hash text primary key,
    session_id uuid not null references auth.sessions(id) on delete cascade,
    user_id uuid not null references auth.users(id) on delete cascade,
    created_at timestamptz not null default now(),
    used_at timestamptz
);
create index refresh_tokens_session on auth.refresh_tokens(session_id);

-- Six-digit codes mailed for sign-up confirmation, password recovery and
-- e-mail change, stored as digests; they expire and allow few attempts.
create table auth.one_time_codes (
    id bigserial primary key,
    user_id uuid not null references auth.users(id) on delete cascade,
    kind text not null check (kind in ('signup', 'recovery', 'email_change')),
    code_hash text not null,
    new_email text,
    expires_at timestamptz not null,
    attempts integer not null default 0,
    used_at timestamptz,
    created_at timestamptz not null default now()
);
create index one_time_codes_user on auth.one_time_codes(user_id, kind);

-- Browser sign-in codes, bound to the PKCE challenge of the device that asked.
create table auth.oauth_codes (
    code_hash text primary key,
    user_id uuid not null references auth.users(id) on delete cascade,
    code_challenge text not null,
    code_challenge_method text not null,
    redirect_to text not null,
    expires_at timestamptz not null,
    used_at timestamptz
);

-- Outgoing mail. The server has no mail transport; with the test switch on,
-- tests read the messages here.
create table auth.mailbox (
    id bigserial primary key,
    email text not null,
    kind text not null,
    code text,
    link text,
    created_at timestamptz not null default now()
);

create table storage.objects (
    id uuid primary key default gen_random_uuid(),
    bucket_id text not null,
    name text not null,
    owner uuid not null references auth.users(id) on delete cascade,
    size bigint not null,
    mime_type text,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    unique (bucket_id, name)
);
create index objects_owner on storage.objects(owner, bucket_id);

do $$
begin
    if not exists (select 1 from pg_roles where rolname = 'quillora_user') then
        create role quillora_user nologin nosuperuser nobypassrls noinherit;
    end if;
    -- The server switches to the role per request; a non-superuser owner of
    -- an existing database needs membership for that.
    if not (select rolsuper from pg_roles where rolname = current_user) then
        execute format('grant quillora_user to %I', current_user);
    end if;
end
$$;

create or replace function auth.uid() returns uuid
    language sql stable
    as $$ select nullif(current_setting('request.user_id', true), '')::uuid $$;

revoke all on schema auth from public;
revoke all on schema storage from public;
grant usage on schema auth to quillora_user;
grant execute on function auth.uid() to quillora_user;
grant usage on schema public to quillora_user;
