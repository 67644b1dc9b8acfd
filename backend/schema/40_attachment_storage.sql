-- What the caller keeps in the attachments bucket, read from the server's
-- record of stored objects (storage.objects). The quota figures are the ones
-- the server enforces on upload.

create or replace function internal.attachment_objects_of_caller()
    returns table (name text, size bigint, mime_type text, created_at timestamptz)
    language sql stable security definer
    set search_path = pg_catalog, pg_temp
as $$
    select o.name, o.size, o.mime_type, o.created_at
    from storage.objects o
    where o.bucket_id = 'quillora-attachments'
      and o.owner = auth.uid()
      and split_part(o.name, '/', 1) = auth.uid()::text
$$;
revoke all on function internal.attachment_objects_of_caller() from public;

-- get_attachment_cloud_storage_usage {} -> {used_bytes, limit_bytes, object_count}
create or replace function public.get_attachment_cloud_storage_usage() returns jsonb
    language plpgsql stable security definer
    set search_path = public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
    v_used bigint;
    v_count bigint;
begin
    select coalesce(sum(size), 0), count(*) into v_used, v_count
    from internal.attachment_objects_of_caller();
    return jsonb_build_object('used_bytes', v_used, 'limit_bytes', 524288000,
                              'object_count', v_count);
end
$$;
revoke all on function public.get_attachment_cloud_storage_usage() from public;
grant execute on function public.get_attachment_cloud_storage_usage() to quillora_user;

-- list_attachment_cloud_objects {} -> [{object_path, byte_size, mime_type, created_at}],
-- oldest first.
create or replace function public.list_attachment_cloud_objects() returns jsonb
    language plpgsql stable security definer
    set search_path = public, pg_temp
as $$
declare
    v_me uuid := internal.caller();
begin
    return coalesce((
        select jsonb_agg(jsonb_build_object('object_path', o.name, 'byte_size', o.size,
                                            'mime_type', o.mime_type, 'created_at', o.created_at)
                         order by o.created_at, o.name)
        from internal.attachment_objects_of_caller() o), '[]'::jsonb);
end
$$;
revoke all on function public.list_attachment_cloud_objects() from public;
grant execute on function public.list_attachment_cloud_objects() to quillora_user;
