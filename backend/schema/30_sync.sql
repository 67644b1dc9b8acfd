-- The tables a device synchronises with: one preferences row, the revisioned
-- account documents, tasks, and the day-keyed moods, diary and expenses. Each
-- row belongs to one user (user_id) and only that user reads or writes it.
-- Rows are never deleted by the client: deletions are tombstones
-- (deleted_at), so that another device learns of them.

-- One row per user: the cloud-sync switch in payload, the categories in
-- category_metadata. Writers guard on updated_at, so it is kept as sent.
create table public.user_preferences (
    user_id uuid primary key references auth.users(id) on delete cascade,
    payload jsonb not null default '{}'::jsonb check (jsonb_typeof(payload) = 'object'),
    category_metadata jsonb,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);
call internal.guard_table('public.user_preferences', 'user_id');
grant select on public.user_preferences to quillora_user;
grant insert (user_id, payload, category_metadata, updated_at),
      update (user_id, payload, category_metadata, updated_at)
    on public.user_preferences to quillora_user;

-- Small revisioned documents. Writers guard on revision; the server keeps
-- the revision counting up by one per write and owns updated_at, which
-- readers scan incrementally.
create table public.account_sync_documents (
    user_id uuid not null references auth.users(id) on delete cascade,
    -- Readers page by record key and check that keys rise in code-point
    -- order, whatever collation the database defaults to.
    collection text collate "C" not null check (char_length(collection) between 1 and 64),
    record_key text collate "C" not null
        check (char_length(record_key) between 1 and 1024 and record_key !~ '[\x01-\x1f]'),
    payload jsonb,
    revision bigint not null check (revision between 1 and 9007199254740991),
    deleted_at timestamptz,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    primary key (user_id, collection, record_key),
    -- A tombstone carries no value and a live document always has one.
    check ((deleted_at is null) = (payload is not null))
);
create index account_sync_documents_scan on public.account_sync_documents (user_id, updated_at);
call internal.guard_table('public.account_sync_documents', 'user_id');
grant select on public.account_sync_documents to quillora_user;
grant insert (user_id, collection, record_key, payload, revision, deleted_at, updated_at),
      update (user_id, collection, record_key, payload, revision, deleted_at, updated_at)
    on public.account_sync_documents to quillora_user;

-- A document is created at revision 1 and every write adds exactly one,
-- whatever revision the body names: a guarded write (revision=eq.<base>)
-- lands on base + 1 as the writer expects, and an unguarded upsert made from
-- a stale read can never move a document's revision backwards, which other
-- devices would refuse to read. A JSON null payload is stored as no value.
create or replace function internal.account_document_write() returns trigger
    language plpgsql
    set search_path = pg_catalog, pg_temp
as $$
begin
    if new.payload = 'null'::jsonb then
        new.payload := null;
    end if;
    if tg_op = 'INSERT' then
        new.revision := 1;
    else
        new.revision := old.revision + 1;
    end if;
    new.updated_at := clock_timestamp();
    return new;
end
$$;
revoke all on function internal.account_document_write() from public;
create trigger account_document_write before insert or update on public.account_sync_documents
    for each row execute function internal.account_document_write();

-- One row per task and user. updated_at is the task's own update time as
-- the device sends it: writes are guarded on it.
create table public.tasks (
    user_id uuid not null references auth.users(id) on delete cascade,
    -- Pulls page through ids in code-point order.
    id text collate "C" not null check (char_length(id) between 1 and 128),
    attachments jsonb,
    calendar_all_day boolean not null default false,
    structure jsonb,
    goal_step_sync_version integer,
    deleted_at timestamptz,
    title text not null default '',
    note text not null default '',
    deadline timestamptz,
    estimated_minutes numeric,
    priority numeric,
    category text,
    is_completed boolean not null default false,
    task_type text,
    completed_dates jsonb not null default '[]'::jsonb,
    recurring_days jsonb,
    habit_duration_days integer,
    template text,
    task_category text,
    recurrence_frequency text,
    recurrence_state jsonb,
    notification_lead_minutes numeric,
    notification_notify_at_end boolean,
    recurrence_start_date timestamptz,
    recurrence_end_date timestamptz,
    recurrence_start_day date,
    recurrence_end_day date,
    habit_metric text,
    monthly_day integer,
    yearly_month integer,
    yearly_day integer,
    start_time timestamptz,
    end_time timestamptz,
    reminder_at timestamptz,
    location text,
    shopping_items jsonb,
    progress numeric,
    scheduled_start timestamptz,
    scheduled_end timestamptz,
    archived_at timestamptz,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now(),
    wechat_cloud_reminder boolean not null default false,
    primary key (user_id, id)
);
call internal.guard_table('public.tasks', 'user_id');
grant select on public.tasks to quillora_user;
grant insert (user_id, id, attachments, calendar_all_day, structure, goal_step_sync_version,
              deleted_at, title, note, deadline, estimated_minutes, priority, category,
              is_completed, task_type, completed_dates, recurring_days, habit_duration_days,
              template, task_category, recurrence_frequency, recurrence_state,
              notification_lead_minutes, notification_notify_at_end, recurrence_start_date,
              recurrence_end_date, recurrence_start_day, recurrence_end_day, habit_metric,
              monthly_day, yearly_month, yearly_day, start_time, end_time, reminder_at,
              location, shopping_items, progress, scheduled_start, scheduled_end, archived_at,
              created_at, updated_at),
      update (user_id, id, attachments, calendar_all_day, structure, goal_step_sync_version,
              deleted_at, title, note, deadline, estimated_minutes, priority, category,
              is_completed, task_type, completed_dates, recurring_days, habit_duration_days,
              template, task_category, recurrence_frequency, recurrence_state,
              notification_lead_minutes, notification_notify_at_end, recurrence_start_date,
              recurrence_end_date, recurrence_start_day, recurrence_end_day, habit_metric,
              monthly_day, yearly_month, yearly_day, start_time, end_time, reminder_at,
              location, shopping_items, progress, scheduled_start, scheduled_end, archived_at,
              created_at, updated_at)
    on public.tasks to quillora_user;

-- Day-keyed records pulled by synced_at and pushed as upserts on
-- (user_id, day) or (user_id, id).
create table public.mood_entries (
    user_id uuid not null references auth.users(id) on delete cascade,
    day date not null,
    mood text check (char_length(mood) <= 64),
    updated_at timestamptz not null,
    deleted_at timestamptz,
    created_at timestamptz not null default now(),
    synced_at timestamptz not null default clock_timestamp(),
    primary key (user_id, day)
);

create table public.diary_entries (
    user_id uuid not null references auth.users(id) on delete cascade,
    day date not null,
    body text check (char_length(body) <= 100000),
    updated_at timestamptz not null,
    deleted_at timestamptz,
    created_at timestamptz not null default now(),
    synced_at timestamptz not null default clock_timestamp(),
    primary key (user_id, day)
);

-- A deletion row has every content column null; created_at, updated_at and
-- deleted_at are the device's times.
create table public.expense_entries (
    user_id uuid not null references auth.users(id) on delete cascade,
    id uuid not null,
    day date,
    minute integer check (minute between 0 and 1439),
    direction text check (direction in ('expense', 'income')),
    amount_minor bigint check (amount_minor >= 0),
    currency text check (currency ~ '^[A-Z]{3}$'),
    category text check (char_length(category) <= 500),
    title text check (char_length(title) <= 500),
    note text check (char_length(note) <= 2000),
    source text check (char_length(source) <= 64),
    task_id text check (char_length(task_id) <= 200),
    created_at timestamptz not null default now(),
    updated_at timestamptz not null,
    deleted_at timestamptz,
    synced_at timestamptz not null default clock_timestamp(),
    primary key (user_id, id)
);

do $$
declare
    t text;
begin
    foreach t in array array['mood_entries', 'diary_entries', 'expense_entries'] loop
        execute format('create index %I on public.%I (user_id, synced_at)', t || '_synced', t);
        execute format('create trigger stamp_synced_at before insert or update on public.%I '
                       'for each row execute function internal.stamp_synced_at()', t);
        call internal.guard_table(('public.' || t)::regclass, 'user_id');
        execute format('grant select on public.%I to quillora_user', t);
    end loop;
end
$$;
grant insert (user_id, day, mood, updated_at, deleted_at),
      update (user_id, day, mood, updated_at, deleted_at)
    on public.mood_entries to quillora_user;
grant insert (user_id, day, body, updated_at, deleted_at),
      update (user_id, day, body, updated_at, deleted_at)
    on public.diary_entries to quillora_user;
grant insert (user_id, id, day, minute, direction, amount_minor, currency, category, title, note,
              source, task_id, created_at, updated_at, deleted_at),
      update (user_id, id, day, minute, direction, amount_minor, currency, category, title, note,
              source, task_id, created_at, updated_at, deleted_at)
    on public.expense_entries to quillora_user;

-- Attachment backups the user removed from the cloud on purpose: no device
-- uploads them again.
create table public.user_attachment_cloud_exclusions (
    user_id uuid not null references auth.users(id) on delete cascade,
    object_path text not null check (char_length(object_path) between 1 and 1024),
    created_at timestamptz not null default now(),
    primary key (user_id, object_path)
);
call internal.guard_table('public.user_attachment_cloud_exclusions', 'user_id');
grant select, insert (user_id, object_path)
    on public.user_attachment_cloud_exclusions to quillora_user;
