-- Shared pieces of the schema: the caller check every remote procedure
-- starts with, the trigger functions that stamp rows, and the procedure that
-- puts a table under forced row security.
--
-- Conventions of every later file:
--   * every table has ROW LEVEL SECURITY enabled and forced; the role
--     quillora_user gets policies limited to what the client does, and the
--     role that applies the schema (the owner of the tables and of the
--     SECURITY DEFINER procedures) gets one unrestricted policy, so that the
--     procedures keep working when that role is not a superuser;
--   * COMMENT ON TABLE names the owner column the server adds as a condition
--     and checks in request bodies ('owner:<column>'), or 'owner:none' where
--     only the policies guard the table;
--   * remote procedures are SECURITY DEFINER with a fixed search_path, take
--     the caller from auth.uid() only, and are executable by quillora_user
--     alone.
--
-- Errors raised by the procedures use these SQLSTATEs (the server maps them
-- to HTTP statuses):
--   28000  no signed-in caller                                -> 401
--   22023  an argument is malformed or out of range          -> 400
--   42501  the caller may not act on that object             -> 403
--   P0002  the object does not exist (or is not visible)     -> 404
--   55000  the object is not in a state that allows the call -> 409

create schema if not exists internal;
revoke all on schema internal from public;
grant usage on schema internal to quillora_user;

-- The signed-in caller, or an error when the request carries none.
create or replace function internal.caller() returns uuid
    language plpgsql stable
    set search_path = pg_catalog, pg_temp
as $$
declare
    v uuid := auth.uid();
begin
    if v is null then
        raise exception 'not signed in' using errcode = '28000';
    end if;
    return v;
end
$$;
revoke all on function internal.caller() from public;

-- Rows pulled incrementally by synced_at get the time of the write from the
-- server, whatever the body said. The wall clock (not the transaction start)
-- keeps rows written by a long transaction close to the time they become
-- visible; readers overlap their cursor by two minutes for the rest.
create or replace function internal.stamp_synced_at() returns trigger
    language plpgsql
    set search_path = pg_catalog, pg_temp
as $$
begin
    new.synced_at := clock_timestamp();
    return new;
end
$$;
revoke all on function internal.stamp_synced_at() from public;

-- For tables whose updated_at belongs to the server rather than the client.
create or replace function internal.stamp_updated_at() returns trigger
    language plpgsql
    set search_path = pg_catalog, pg_temp
as $$
begin
    new.updated_at := clock_timestamp();
    return new;
end
$$;
revoke all on function internal.stamp_updated_at() from public;

-- Turns on forced row security for a table and adds the unrestricted policy
-- of the schema owner; with an owner column it also adds the policy that
-- limits quillora_user to the rows of the caller, for every command.
create or replace procedure internal.guard_table(p_table regclass, p_owner_column text)
    language plpgsql
    set search_path = pg_catalog, pg_temp
as $$
begin
    execute format('alter table %s enable row level security', p_table);
    execute format('alter table %s force row level security', p_table);
    execute format('create policy definer_all on %s to current_user using (true) with check (true)',
                   p_table);
    if p_owner_column is not null then
        execute format('create policy caller_rows on %s for all to quillora_user '
                       'using (%I = (select auth.uid())) with check (%I = (select auth.uid()))',
                       p_table, p_owner_column, p_owner_column);
        execute format('comment on table %s is %L', p_table, 'owner:' || p_owner_column);
    else
        execute format('comment on table %s is %L', p_table, 'owner:none');
    end if;
end
$$;
revoke all on procedure internal.guard_table(regclass, text) from public;
