-- Keys that pulls page through compare by code point: a database created
-- before these columns carried collation "C" still has them in its default
-- collation, where "order by id" cannot walk the primary key and sorts every
-- page. Changing the collation rebuilds the key's index in the new order.
-- Only columns not yet in "C" change, so a database created with these
-- files as they are now does nothing here. The table's owner (the role that
-- applies the schema) may do this without being a superuser.
do $$
declare
    c_collation oid := (select oid from pg_collation
                         where collname = 'C' and collnamespace = 'pg_catalog'::regnamespace);
    col record;
begin
    for col in
        select a.attrelid::regclass as tab, a.attname
          from pg_attribute a
         where (a.attrelid, a.attname) in (('public.tasks'::regclass, 'id'),
                                           ('public.account_sync_documents'::regclass, 'collection'),
                                           ('public.account_sync_documents'::regclass, 'record_key'))
           and a.attcollation <> c_collation
    loop
        execute format('alter table %s alter column %I type text collate "C"', col.tab, col.attname);
    end loop;
end
$$;
