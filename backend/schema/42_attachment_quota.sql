-- The storage usage answers the limits the server enforces on upload. The
-- server hands its configured figures to every procedure call as request
-- settings; without them (a call from outside the server) the defaults stand.

create or replace function public.get_attachment_cloud_storage_usage() returns jsonb
    language plpgsql stable security definer
    set search_path = public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_used bigint;
    v_count bigint;
    v_limit_bytes bigint := coalesce(nullif(current_setting('request.storage_quota_bytes', true), '')::bigint,
                                     524288000);
    v_limit_objects bigint := coalesce(nullif(current_setting('request.storage_quota_objects', true), '')::bigint,
                                       20000);
begin
    select coalesce(sum(size), 0), count(*) into v_used, v_count
    from internal.attachment_objects_of_caller();
    return jsonb_build_object('used_bytes', v_used, 'limit_bytes', v_limit_bytes,
                              'object_count', v_count, 'object_limit', v_limit_objects);
end
$$;
revoke all on function public.get_attachment_cloud_storage_usage() from public;
grant execute on function public.get_attachment_cloud_storage_usage() to quillora_user;
