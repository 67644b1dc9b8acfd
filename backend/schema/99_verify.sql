-- Last file: refuses a schema in which a table of the public or internal
-- schema lacks forced row security or an owner note, or in which anyone but
-- quillora_user (and the owner) may run a public procedure, or a client may
-- run an internal helper that no row policy needs.
do $$
declare
    v_bad text;
begin
    select string_agg(c.oid::regclass::text, ', ') into v_bad
    from pg_class c
    where c.relnamespace in ('public'::regnamespace, 'internal'::regnamespace)
      and c.relkind in ('r', 'p')
      and (not c.relrowsecurity or not c.relforcerowsecurity
           or coalesce(obj_description(c.oid, 'pg_class'), '') !~ '^owner:');
    if v_bad is not null then
        raise exception 'tables without forced row security or owner note: %', v_bad;
    end if;

    select string_agg(p.oid::regprocedure::text, ', ') into v_bad
    from pg_proc p
    where p.pronamespace = 'public'::regnamespace
      and (has_function_privilege('public', p.oid, 'execute')
           or not has_function_privilege('quillora_user', p.oid, 'execute')
           or not p.prosecdef
           or not coalesce(p.proconfig, '{}') @> array['search_path=public, pg_temp']
              and not coalesce(p.proconfig, '{}') @> array['search_path=internal, public, pg_temp']);
    if v_bad is not null then
        raise exception 'procedures not limited to quillora_user or without a fixed search_path: %', v_bad;
    end if;

    -- Of the internal helpers, the client role runs only the two that row
    -- policies call.
    select string_agg(p.oid::regprocedure::text, ', ') into v_bad
    from pg_proc p
    where p.pronamespace = 'internal'::regnamespace
      and (has_function_privilege('public', p.oid, 'execute')
           or (has_function_privilege('quillora_user', p.oid, 'execute')
               and p.proname not in ('is_friend_of_caller', 'blocked_with_caller')));
    if v_bad is not null then
        raise exception 'internal functions open to clients: %', v_bad;
    end if;
end
$$;
