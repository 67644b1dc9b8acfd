-- Tasks carry the server's time of their last write, as the day-keyed tables
-- do: a device reads only the rows written since its cursor, page by page on
-- (synced_at, id), instead of listing the version of every row each cycle.
-- updated_at stays the device's own time, which writes are guarded on.
-- Rows written before this change take the time of the change.
alter table public.tasks add column if not exists synced_at timestamptz not null default clock_timestamp();
create index if not exists tasks_synced on public.tasks (user_id, synced_at, id);
drop trigger if exists stamp_synced_at on public.tasks;
create trigger stamp_synced_at before insert or update on public.tasks
    for each row execute function internal.stamp_synced_at();
